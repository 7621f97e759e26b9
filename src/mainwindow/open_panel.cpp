/*
 * Passes the picked URLs to the queue, then optionally requests the main window; a null queue or
 * empty list does neither.
 */
#include "mainwindow/open_panel.h"

#include "queue/queue_model.h"
#include "queue/window_requests.h"

namespace Tamble {

void OpenPanel::take(QueueModel *queue, const QList<QUrl> &urls, bool presentMainWindow)
{
    if (!queue || urls.isEmpty())
        return;
    queue->intake(urls);
    if (presentMainWindow)
        WindowRequests::shared().presentMainWindow();
}

} // namespace Tamble
