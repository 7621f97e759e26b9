#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace Tamble {

// Fills a catalog format's placeholders ("%lld", "%@") for the views, which look the format up
// themselves with qsTrId so that it follows a language switch.
class TextFormat : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static TextFormat *create(QQmlEngine *, QJSEngine *) { return new TextFormat; }

    Q_INVOKABLE QString fill(const QString &format, const QVariantList &arguments) const;
};

} // namespace Tamble
