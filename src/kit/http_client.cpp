/*
 * Sends HTTP requests on a dedicated network thread and answers through futures. The client
 * completes the headers and timeout, then the session queues the start of the transfer to the
 * thread where its access manager lives. A shared Exchange carries the promise from there to the
 * reply's finished handler, and its destructor covers the paths on which that handler does not
 * run. Shutting the session down takes the manager away, after which new requests fail at once as
 * transport errors.
 */
#include "kit/http_client.h"

#include <QCoreApplication>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QThread>

#include <cmath>

namespace LarkmoorKit {
namespace {

std::optional<QByteArray> findHeader(const HTTPHeaders &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QFuture<HTTPResult> failedFuture(HTTPError error)
{
    QPromise<HTTPResult> promise;
    promise.start();
    promise.addResult(std::unexpected(error));
    promise.finish();
    return promise.future();
}

// One request in flight. Whatever becomes of the reply (answered, aborted, or destroyed with the
// session), the promise ends with exactly one result.
struct Exchange
{
    QPromise<HTTPResult> promise;
    QPointer<QNetworkReply> reply;
    std::optional<std::stop_callback<std::function<void()>>> onStop;
    bool done = false;

    void complete(HTTPResult result)
    {
        if (done)
            return;
        done = true;
        promise.addResult(std::move(result));
        promise.finish();
    }
    // Reached when the last closure holding the exchange is dropped, such as a queued start that
    // never ran. Without it the promise would be destroyed unfinished, and the future would be
    // cancelled with no result.
    ~Exchange() { complete(std::unexpected(HTTPError::transport)); }
};

void cleanUpSharedSession();

} // namespace

struct NetworkSession::Private
{
    QThread thread;
    QMutex lock;
    QNetworkAccessManager *manager = nullptr; // lives in `thread`; guarded by `lock` for its pointer only
};

NetworkSession::NetworkSession() : d(std::make_unique<Private>())
{
    d->thread.setObjectName(QStringLiteral("larkmoorkit.network"));
    d->manager = new QNetworkAccessManager;
    d->manager->setAutoDeleteReplies(false);
    d->manager->moveToThread(&d->thread);
    d->thread.start();
}

NetworkSession::~NetworkSession()
{
    shutdown();
}

void NetworkSession::shutdown()
{
    QNetworkAccessManager *manager = nullptr;
    {
        QMutexLocker locker(&d->lock);
        manager = std::exchange(d->manager, nullptr);
    }
    if (manager)
        manager->deleteLater(); // its replies go with it, ending their exchanges as transport failures
    // The deletion is posted before the thread is told to quit, and a finishing QThread still
    // carries out deferred deletions, so the manager dies on its own thread. A second shutdown
    // finds no manager and a stopped thread.
    d->thread.quit();
    d->thread.wait();
}

QFuture<HTTPResult> NetworkSession::perform(const HTTPRequest &request, std::stop_token stop)
{
    // Held until the start is queued, so shutdown cannot post the manager's deletion in between. A
    // start queued earlier is therefore handled before that deletion, or discarded with the
    // manager.
    QMutexLocker locker(&d->lock);
    QNetworkAccessManager *manager = d->manager;
    if (!manager)
        return failedFuture(HTTPError::transport);

    auto exchange = std::make_shared<Exchange>();
    exchange->promise.start();
    QFuture<HTTPResult> future = exchange->promise.future();

    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    // Whole milliseconds: 15 s becomes 15000. A negative value becomes 0, which for Qt means no
    // transfer timeout.
    networkRequest.setTransferTimeout(int(std::lround(std::max(0.0, request.timeoutSeconds) * 1000.0)));

    const QByteArray method = request.method;
    const QByteArray body = request.body;
    QMetaObject::invokeMethod(
        manager,
        [manager, exchange, networkRequest, method, body, stop]() mutable {
            if (stop.stop_requested()) {
                exchange->complete(std::unexpected(HTTPError::transport));
                return;
            }
            // Plain GETs go the ordinary way, which also serves addresses that are not HTTP.
            QNetworkReply *reply = body.isEmpty() && method == "GET"
                ? manager->get(networkRequest)
                : manager->sendCustomRequest(networkRequest, method, body);
            exchange->reply = reply;
            // A stop request from any thread aborts the transfer on the network thread.
            exchange->onStop.emplace(stop, [reply = QPointer<QNetworkReply>(reply)] {
                QMetaObject::invokeMethod(reply, [reply] {
                    if (reply)
                        reply->abort();
                }, Qt::QueuedConnection);
            });
            // This closure keeps the exchange alive once the starting call has returned. It goes
            // with the reply, so deleting the reply at the end also releases the exchange.
            QObject::connect(reply, &QNetworkReply::finished, reply, [exchange, reply] {
                const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                // A status makes it an answer even when it is 404 or 500; judging it is left to
                // the caller. A transfer that succeeds without one, as from a file address, ends
                // as invalidResponse.
                if (status.isValid()) {
                    HTTPResponse response;
                    response.statusCode = status.toInt();
                    response.headers = reply->rawHeaderPairs();
                    response.body = reply->readAll();
                    exchange->complete(std::move(response));
                } else if (reply->error() != QNetworkReply::NoError) {
                    exchange->complete(std::unexpected(HTTPError::transport));
                } else {
                    exchange->complete(std::unexpected(HTTPError::invalidResponse));
                }
                reply->deleteLater();
            });
        },
        Qt::QueuedConnection);
    return future;
}

namespace {
std::shared_ptr<NetworkSession> &sharedSlot()
{
    static std::shared_ptr<NetworkSession> slot;
    return slot;
}

void cleanUpSharedSession()
{
    if (auto session = sharedSlot())
        session->shutdown();
}
} // namespace

std::shared_ptr<NetworkSession> NetworkSession::shared()
{
    static QMutex lock;
    QMutexLocker locker(&lock);
    auto &slot = sharedSlot();
    if (!slot) {
        slot = std::make_shared<NetworkSession>();
        // The network thread must stop before the application object goes away.
        qAddPostRoutine(cleanUpSharedSession);
    }
    // The slot keeps the session after its shutdown, so a late caller gets one that refuses
    // requests rather than a new thread.
    return slot;
}

void HTTPRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    // Removes every spelling of the name first, so setting "user-agent" after "User-Agent" leaves
    // one entry, at the end.
    headers.removeIf([&](const auto &entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

std::optional<QByteArray> HTTPResponse::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

HTTPClient::HTTPClient(std::shared_ptr<NetworkSession> session, QString userAgent)
    : session(std::move(session)), userAgent(std::move(userAgent))
{
}

HTTPClient::HTTPClient(const AppConfig &config) : HTTPClient(NetworkSession::shared(), userAgentFor(config)) {}

QString HTTPClient::userAgentFor(const AppConfig &config)
{
    return QStringLiteral("%1/%2 (build %3; LarkmoorKit)").arg(config.appName, config.version, config.build);
}

HTTPRequest HTTPClient::prepared(HTTPRequest request) const
{
    // Replaces a User-Agent the caller set; the caller's own request stays unchanged, as this one
    // is a copy.
    request.setHeader("User-Agent", userAgent.toUtf8());
    if (request.timeoutSeconds == 60)
        request.timeoutSeconds = 15;
    return request;
}

QFuture<HTTPResult> HTTPClient::send(const HTTPRequest &request, std::stop_token stop) const
{
    if (!session)
        return failedFuture(HTTPError::transport);
    return session->perform(prepared(request), std::move(stop));
}

HTTPResult resultOf(QFuture<HTTPResult> future)
{
    // Blocks the calling thread. On the network thread it would wait forever for a request still
    // in flight, since that thread has to finish it.
    future.waitForFinished();
    if (future.isCanceled() || future.resultCount() == 0)
        return std::unexpected(HTTPError::transport);
    return future.result();
}

} // namespace LarkmoorKit
