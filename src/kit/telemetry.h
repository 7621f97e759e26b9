#pragma once

#include "kit/app_config.h"
#include "kit/http_client.h"
#include "kit/remote_config.h"

#include <QMutex>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace LarkmoorKit {

// Small usage events, one POST each to "<service>/api/telemetry", sent fire-and-forget: nothing is
// queued, stored or retried. Gated by the remote configuration's switch and by configuration.
class Telemetry
{
public:
    using SnapshotSource = std::function<RemoteConfig::Payload()>;
    using InstallIdSource = std::function<QString(const QString &bundleId)>;

    // The process's one instance, reading the shared remote configuration.
    static Telemetry &shared();

    // `snapshot` gives the remote configuration at each event; `installId` the identity at configure.
    explicit Telemetry(SnapshotSource snapshot = &RemoteConfig::currentSnapshot, InstallIdSource installId = {});

    // A second call replaces every value.
    void configure(const AppConfig &config);
    // Returns at once; the event is sent by a task of its own, or dropped.
    void track(const QString &event, const QVariantMap &props = {});

    // The members that JSON carries: text, integers, floating-point numbers and Booleans.
    static QVariantMap sanitizeProps(const QVariantMap &props);

private:
    struct Configured
    {
        AppConfig config;
        HTTPClient http;
        QUrl endpoint;
        QString installId;
    };

    SnapshotSource m_snapshot;
    InstallIdSource m_installId;
    mutable QMutex m_lock;
    std::optional<Configured> m_configured;
};

} // namespace LarkmoorKit
