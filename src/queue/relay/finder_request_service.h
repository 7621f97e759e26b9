#pragma once

#include "shared/convert_request.h"

#include <QObject>

namespace Tamble {

class PresetStore;
class QueueModel;
class UserDefaults;

// Serves the convert requests the file-manager helper leaves in the shared folder: files without a
// preset (or with one the store no longer knows) join the window's queue and the window comes
// forward; files with a known preset go to the queue's request handling, which may convert them at
// once. The shell drains when it installs the window and whenever the program becomes active.
// Main thread.
class FinderRequestService : public QObject
{
    Q_OBJECT
public:
    // Over the shared queue, store and defaults unless given.
    explicit FinderRequestService(QueueModel *queue = nullptr, PresetStore *store = nullptr,
                                  UserDefaults *defaults = nullptr, QObject *parent = nullptr);

    // Takes every waiting request and serves them oldest first; nothing before the program was set
    // up, so the files stay for a later drain.
    void drainFinderRequests();
    void serveFinderRequest(const ConvertRequest &request);

    // Requests taken and not yet handed on; the shell reads it when the user reopens the program.
    int inFlight() const { return m_inFlight; }

private:
    QueueModel *m_queue;
    PresetStore *m_store;
    UserDefaults *m_defaults;
    int m_inFlight = 0;
};

} // namespace Tamble
