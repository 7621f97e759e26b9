#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace Tamble {

// The program's "<bundle id>.applyOutputEdits": before a run starts, every inline recipe edit
// still waiting for its pause is committed at once. (The main window's presentation request is
// WindowRequests; the onboarding announcements are the application delegate's signals.)
class InProcessNotifications : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static InProcessNotifications &shared();
    static InProcessNotifications *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE void postApplyOutputEdits() { Q_EMIT applyOutputEdits(); }

Q_SIGNALS:
    void applyOutputEdits();

private:
    InProcessNotifications() = default;
};

} // namespace Tamble
