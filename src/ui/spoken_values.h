#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace Tamble {

// Texts that assistive technologies read for the shared controls.
class SpokenValues : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static SpokenValues *create(QQmlEngine *, QJSEngine *) { return new SpokenValues; }

    // A fraction as a whole percentage in the system's own locale (not the interface language
    // chosen in the program): 0.456 reads "46%" in English. Clamped to 0...1; not a number reads 0.
    Q_INVOKABLE static QString percent(double fraction);
    // A value as the whole number a slider prints: truncated toward zero, digits only.
    Q_INVOKABLE static QString wholeNumber(double value);
};

} // namespace Tamble
