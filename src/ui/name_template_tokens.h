#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace Tamble {

// What the name-template field needs of the naming template: its tokens in order, and how a
// token is added to a template.
class NameTemplateTokens : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // One entry per token, in token order: {"name": case name, "text": "{n}", ...}.
    Q_PROPERTY(QVariantList tokens READ tokens CONSTANT)

public:
    static NameTemplateTokens *create(QQmlEngine *, QJSEngine *);

    QVariantList tokens() const;
    // The texts the template goes through when a token is added at its end: a "-" first when the
    // template is not empty and does not already end in "-", "_", " " or ".", then the token.
    Q_INVOKABLE static QStringList insertionSteps(const QString &templateText, const QString &tokenText);
};

} // namespace Tamble
