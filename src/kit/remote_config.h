#pragma once

#include "kit/app_config.h"
#include "kit/atomic_box.h"
#include "kit/http_client.h"

#include <QByteArray>
#include <QFuture>
#include <QMap>
#include <QObject>
#include <QThread>

#include <optional>

namespace LarkmoorKit {

// The small JSON document the maker's service keeps for every application: the telemetry switch,
// the review prompt's thresholds and named feature switches. Fetched once per launch, cached for
// the next launch, and published in a snapshot that any thread reads without waiting.
class RemoteConfig : public QObject
{
    Q_OBJECT
public:
    struct ReviewPrompt
    {
        bool enabled = true;
        qint64 afterDays = 15;
        qint64 minUseDays = 5;
        qint64 repeatAfterDays = 30;
        qint64 maxPrompts = 3;

        static ReviewPrompt defaults() { return {}; }
        bool operator==(const ReviewPrompt &) const = default;
    };

    struct Payload
    {
        struct Telemetry
        {
            bool enabled = true;
            bool operator==(const Telemetry &) const = default;
        };

        QMap<QString, bool> features;
        Telemetry telemetry;
        std::optional<ReviewPrompt> reviewPrompt;

        // The document's values, or none when a required key is missing or has the wrong type:
        // a document is applied whole or not at all.
        static std::optional<Payload> decode(const QByteArray &json);
        bool operator==(const Payload &) const = default;
    };

    // The process's one instance, created on first use.
    static RemoteConfig &shared();
    // The shared instance's snapshot, readable from any thread.
    static Payload currentSnapshot();

    explicit RemoteConfig(QObject *parent = nullptr);
    ~RemoteConfig() override;

    // Points the service at the application's document, applies the cache file and starts one
    // refresh without waiting for it. The future ends when the cache has been applied.
    QFuture<void> configure(const AppConfig &config);

    // "<data folder>/<bundle id>/larkmoor-kit/config.json".
    static QString cacheFilePath(const QString &bundleId);

    Payload snapshot() const { return m_snapshot.load(); }

Q_SIGNALS:
    // New values are in the snapshot. Emitted on this object's thread.
    void didChange();

private:
    void configureNow(const AppConfig &config);
    // Fetches the document once; the future ends when the answer has been handled.
    QFuture<void> refreshNow();
    void apply(const HTTPResult &result);
    void writeCache(const QByteArray &bytes);
    void notifyChange(bool force);

    // Operations run one at a time on this thread, through `m_actor`.
    QThread m_thread;
    QObject *m_actor = nullptr;

    // Touched only on the actor's thread.
    Payload m_current;
    std::optional<QByteArray> m_etag;
    std::optional<HTTPClient> m_http;
    std::optional<QUrl> m_endpoint;
    std::optional<QString> m_cachePath;

    AtomicBox<Payload> m_snapshot;
    AtomicBox<bool> m_hasFetched{false};
    AtomicBox<bool> m_hasNotified{false};
};

} // namespace LarkmoorKit
