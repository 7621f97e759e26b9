#pragma once

#include <QUrl>

namespace LarkmoorKit {

// Opens addresses with the desktop's handlers (the browser for web pages, the mail program for
// "mailto:"). Kit services take one so that a test can stand in for the desktop.
class Workspace
{
public:
    virtual ~Workspace() = default;
    // Whether the desktop took the address.
    virtual bool open(const QUrl &url);

    // The desktop's own workspace.
    static Workspace &shared();
};

} // namespace LarkmoorKit
