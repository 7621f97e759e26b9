/*
 * Fetches a JSON document of switches and thresholds, keeps it in a cache file and publishes it as
 * a snapshot. `configure` queues its work on a private thread, where it sets the endpoint, applies
 * a readable cache file and posts one refresh, whose answer `apply` handles on the same thread.
 * Passing all this work through one actor object is what lets the working members do without a
 * lock. The snapshot is stored before `didChange` is queued, so a listener finds the new values
 * already there.
 */
#include "kit/remote_config.h"

#include "kit/kit_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QSaveFile>

#include <cmath>

namespace LarkmoorKit {
namespace {

std::optional<bool> boolMember(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<qint64> integerMember(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // JSON numbers arrive as doubles: 15.0 passes and 15.5 is refused. The bound lies just under
    // the largest 64-bit integer, about 9.22e18, so the conversion cannot overflow.
    if (std::trunc(d) != d || std::fabs(d) >= 9.2e18)
        return std::nullopt;
    return value.toInteger();
}

// Runs `work` on `actor`'s thread and answers a future that ends when it has.
template <typename Work>
QFuture<void> onActor(QObject *actor, Work work)
{
    // A promise can only be moved, so a shared pointer carries it into the queued call and keeps
    // it alive until the work has run.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    QMetaObject::invokeMethod(actor, [promise, work = std::move(work)]() mutable {
        work();
        promise->finish();
    }, Qt::QueuedConnection);
    return future;
}

} // namespace

std::optional<RemoteConfig::Payload> RemoteConfig::Payload::decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();

    Payload payload;
    const QJsonValue features = root.value(QLatin1StringView("features"));
    if (!features.isObject())
        return std::nullopt;
    const QJsonObject featureObject = features.toObject();
    for (auto it = featureObject.begin(); it != featureObject.end(); ++it) {
        // One switch that is not a boolean refuses the whole document, so a caller keeps its
        // former values instead of a partial set.
        if (!it.value().isBool())
            return std::nullopt;
        payload.features.insert(it.key(), it.value().toBool());
    }

    const QJsonValue telemetry = root.value(QLatin1StringView("telemetry"));
    if (!telemetry.isObject())
        return std::nullopt;
    const auto enabled = boolMember(telemetry.toObject(), "enabled");
    if (!enabled)
        return std::nullopt;
    payload.telemetry.enabled = *enabled;

    const QJsonValue review = root.value(QLatin1StringView("reviewPrompt"));
    // An absent or null section is valid and leaves `reviewPrompt` empty. A section that is
    // present must have all five members with the right types, or the document is refused.
    if (!review.isUndefined() && !review.isNull()) {
        if (!review.isObject())
            return std::nullopt;
        const QJsonObject object = review.toObject();
        const auto reviewEnabled = boolMember(object, "enabled");
        const auto afterDays = integerMember(object, "afterDays");
        const auto minUseDays = integerMember(object, "minUseDays");
        const auto repeatAfterDays = integerMember(object, "repeatAfterDays");
        const auto maxPrompts = integerMember(object, "maxPrompts");
        if (!reviewEnabled || !afterDays || !minUseDays || !repeatAfterDays || !maxPrompts)
            return std::nullopt;
        payload.reviewPrompt = ReviewPrompt{*reviewEnabled, *afterDays, *minUseDays, *repeatAfterDays, *maxPrompts};
    }
    return payload;
}

RemoteConfig &RemoteConfig::shared()
{
    static RemoteConfig *instance = [] {
        auto *config = new RemoteConfig;
        if (auto *app = QCoreApplication::instance())
            config->moveToThread(app->thread());
        // The actor's thread must stop before the application object goes away.
        qAddPostRoutine([] {
            RemoteConfig &shared = RemoteConfig::shared();
            shared.m_thread.quit();
            // Quitting only asks the event loop to end; waiting makes sure that no operation is
            // still running when the application object's teardown continues.
            shared.m_thread.wait();
        });
        return config;
    }();
    return *instance;
}

RemoteConfig::Payload RemoteConfig::currentSnapshot()
{
    return shared().snapshot();
}

RemoteConfig::RemoteConfig(QObject *parent) : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("larkmoorkit.RemoteConfig"));
    // The actor has no parent because an object with a parent cannot be moved to another thread.
    // It is deleted through the thread's `finished` signal instead.
    m_actor = new QObject;
    m_actor->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_actor, &QObject::deleteLater);
    m_thread.start();
}

RemoteConfig::~RemoteConfig()
{
    m_thread.quit();
    m_thread.wait();
}

QString RemoteConfig::cacheFilePath(const QString &bundleId)
{
    return QDir(kitFolder(bundleId)).filePath(QStringLiteral("config.json"));
}

QFuture<void> RemoteConfig::configure(const AppConfig &config)
{
    return onActor(m_actor, [this, config] { configureNow(config); });
}

void RemoteConfig::configureNow(const AppConfig &config)
{
    if (!config.backendBaseURL.isEmpty()) {
        QUrl endpoint = config.backendBaseURL;
        // Setting the path replaces any path the base URL already has. An empty base URL leaves no
        // endpoint, and `refreshNow` then ends at once without a request.
        endpoint.setPath(QStringLiteral("/api/config/") + config.slug);
        m_endpoint = endpoint;
    } else {
        m_endpoint.reset();
    }
    m_http.emplace(config);
    m_cachePath = cacheFilePath(config.bundleId);

    QFile cache(*m_cachePath);
    if (cache.open(QIODevice::ReadOnly)) {
        // An unreadable or refused cache file changes nothing and sends no signal. Applying the
        // cache does not count as a fetch, so the first answer from the service is still
        // announced.
        if (const auto payload = Payload::decode(cache.readAll())) {
            m_current = *payload;
            m_snapshot.store(*payload);
            notifyChange(true);
        }
    }

    // The launch's one request, as an operation of its own: configure does not wait for it.
    QMetaObject::invokeMethod(m_actor, [this] { refreshNow(); }, Qt::QueuedConnection);
}

QFuture<void> RemoteConfig::refreshNow()
{
    if (!m_endpoint || !m_http)
        return QtFuture::makeReadyFuture();
    HTTPRequest request;
    request.url = *m_endpoint;
    // The tag is held in memory and not in the cache file, so until a 200 answer has been applied
    // the request asks for the full document.
    if (m_etag)
        request.setHeader("If-None-Match", *m_etag);
    // The answer is handled back on the actor's thread; meanwhile other operations may run.
    return m_http->send(request).then(m_actor, [this](HTTPResult result) { apply(result); });
}

// Takes over a 200 answer whose body decodes. A 304 confirms the values already held, and a
// transport failure, another status or a refused body leaves values, tag and cache file as they
// were.
void RemoteConfig::apply(const HTTPResult &result)
{
    if (!result)
        return;
    const bool wasFetched = m_hasFetched.load();
    if (result->statusCode == 304) {
        m_hasFetched.store(true);
        if (!wasFetched)
            notifyChange(true);
        return;
    }
    if (result->statusCode != 200)
        return;
    const auto payload = Payload::decode(result->body);
    if (!payload)
        return;
    // Compared before `m_current` is overwritten. A first fetch equal to the cached values is
    // still announced, since `wasFetched` is false; a second equal one stays silent.
    const bool equal = *payload == m_current;
    m_current = *payload;
    m_snapshot.store(*payload);
    m_etag = result->header("ETag");
    writeCache(result->body);
    m_hasFetched.store(true);
    notifyChange(!(equal && wasFetched));
}

void RemoteConfig::writeCache(const QByteArray &bytes)
{
    if (!m_cachePath)
        return;
    QDir().mkpath(QFileInfo(*m_cachePath).path());
    // The bytes go to a temporary file that replaces the cache only on commit, so a failed or
    // interrupted write leaves the former cache whole.
    QSaveFile file(*m_cachePath);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        file.commit();
}

void RemoteConfig::notifyChange(bool force)
{
    const bool wasNotified = m_hasNotified.exchange(true);
    if (!force && wasNotified)
        return;
    // The callers are on the actor's thread; queuing on this object moves the signal to its own
    // thread.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT didChange(); }, Qt::QueuedConnection);
}

} // namespace LarkmoorKit
