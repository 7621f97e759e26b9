/*
 * Moves requests from the shared folder into the queue. A drain takes all waiting requests off the
 * disk in one go, counts them, then serves them one after another. Those with a known preset reach
 * the queue later, from the event loop; the rest join it before the call returns.
 */
#include "queue/relay/finder_request_service.h"

#include "platform/log.h"
#include "platform/user_defaults.h"
#include "queue/queue_model.h"
#include "queue/relay/container_relay.h"
#include "queue/window_requests.h"
#include "shared/app_group.h"
#include "store/preset_store.h"

#include <QPointer>
#include <QTimer>

namespace Tamble {

FinderRequestService::FinderRequestService(QueueModel *queue, PresetStore *store, UserDefaults *defaults,
                                           QObject *parent)
    : QObject(parent), m_queue(queue ? queue : &QueueModel::shared()),
      m_store(store ? store : &PresetStore::shared()), m_defaults(defaults ? defaults : &UserDefaults::standard())
{
}

void FinderRequestService::drainFinderRequests()
{
    // Checked before the take, because taking deletes the files and a request taken too early
    // would be lost.
    if (!m_defaults->boolValue(QString::fromLatin1(kOnboardingCompletedKey), false))
        return;
    const QList<ConvertRequest> requests = takeConvertRequests(appGroupContainer());
    if (requests.isEmpty())
        return;
    // Counted before the loop: with three requests, the count reads 3 while the first is served
    // and 0 after the last.
    m_inFlight += int(requests.size());
    qCDebug(Log::finder).noquote() << QStringLiteral("Serving %1 request(s) from Finder").arg(requests.size());
    for (const ConvertRequest &request : requests)
        serveFinderRequest(request);
}

void FinderRequestService::serveFinderRequest(const ConvertRequest &request)
{
    const QList<QUrl> urls = request.fileURLs();
    if (request.presetID && m_store->preset(*request.presetID)) {
        // Dispatched, not awaited: the queue may wait for scans and planning before it decides.
        QPointer<QueueModel> queue(m_queue);
        const QUuid presetID = *request.presetID;
        // With the queue as context, Qt drops the call if the queue goes first. The files and the
        // preset's id are captured by value because the request may be gone by then.
        QTimer::singleShot(0, m_queue, [queue, urls, presetID] {
            if (queue)
                queue->handleRequest(urls, presetID);
        });
    } else {
        if (request.presetID)
            qCInfo(Log::finder) << "A Finder request named a preset that no longer exists";
        m_queue->intake(urls);
        WindowRequests::shared().presentMainWindow();
    }
    // Clamped because this method is public: a direct call, which no drain has counted, would
    // otherwise leave -1.
    m_inFlight = std::max(0, m_inFlight - 1);
}

} // namespace Tamble
