#pragma once

#include <QObject>

namespace Tamble {

// The program's "<bundle id>.presentMainWindow": anything may ask for the main window to come
// forward and the program to become active; the shell listens.
class WindowRequests : public QObject
{
    Q_OBJECT
public:
    static WindowRequests &shared();

    void presentMainWindow() { Q_EMIT presentMainWindowRequested(); }

Q_SIGNALS:
    void presentMainWindowRequested();

private:
    WindowRequests() = default;
};

} // namespace Tamble
