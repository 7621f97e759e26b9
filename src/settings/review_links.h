#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace Tamble {

// The maker's pages the review prompt links to: tipping, and feedback about this version and
// channel of the program.
class ReviewLinks : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl tipJar READ tipJar CONSTANT)
    Q_PROPERTY(QUrl feedback READ feedback CONSTANT)

public:
    static ReviewLinks *create(QQmlEngine *, QJSEngine *) { return new ReviewLinks; }

    static QUrl tipJar();
    static QUrl feedback();
};

} // namespace Tamble
