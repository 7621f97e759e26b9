/*
 * Builds small JSON events and posts them, handing no result back to the caller. configure()
 * prepares one complete set of send values and swaps it in under the lock; track() copies that set
 * under the same lock, then filters the properties, builds the body and sends. A send therefore
 * works on one consistent set even while another configure() replaces it. The remote switch is
 * read afresh at each event, and events tracked before a successful configure() are dropped.
 */
#include "kit/telemetry.h"

#include "kit/keychain_box.h"
#include "kit/kit_log.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace LarkmoorKit {

Telemetry &Telemetry::shared()
{
    static Telemetry instance;
    return instance;
}

// An empty `installId` source could not be called, so InstallID::get() takes its place and
// configure() need not test for it.
Telemetry::Telemetry(SnapshotSource snapshot, InstallIdSource installId)
    : m_snapshot(std::move(snapshot)),
      m_installId(installId ? std::move(installId) : InstallIdSource([](const QString &bundleId) {
          return InstallID::get(bundleId);
      }))
{
}

void Telemetry::configure(const AppConfig &config)
{
    // Without a service there is nowhere to send events: the kit stays unconfigured.
    if (config.backendBaseURL.isEmpty())
        return;
    QUrl endpoint = config.backendBaseURL;
    endpoint.setPath(QStringLiteral("/api/telemetry"));
    // The identity lookup and the client's construction run before the lock is taken, so track()
    // on another thread waits for no more than a move.
    Configured configured{config, HTTPClient(config), endpoint, m_installId(config.bundleId)};
    QMutexLocker locker(&m_lock);
    m_configured = std::move(configured);
}

QVariantMap Telemetry::sanitizeProps(const QVariantMap &props)
{
    QVariantMap kept;
    for (auto it = props.begin(); it != props.end(); ++it) {
        // The stored type decides, not whether a conversion would work: a list, a nested map, a
        // date or an invalid value is left out, and the event still goes out with the rest.
        switch (it.value().typeId()) {
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Float:
        case QMetaType::Double:
            kept.insert(it.key(), it.value());
            break;
        default:
            break;
        }
    }
    return kept;
}

void Telemetry::track(const QString &event, const QVariantMap &props)
{
    if (!m_snapshot().telemetry.enabled)
        return;
    std::optional<Configured> configured;
    {
        QMutexLocker locker(&m_lock);
        configured = m_configured;
    }
    if (!configured)
        return;

    QJsonObject properties;
    const QVariantMap kept = sanitizeProps(props);
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        const QVariant &value = it.value();
        if (value.typeId() == QMetaType::QString)
            properties.insert(it.key(), value.toString());
        else if (value.typeId() == QMetaType::Bool)
            properties.insert(it.key(), value.toBool());
        else if (value.typeId() == QMetaType::Float || value.typeId() == QMetaType::Double) {
            // A number without a JSON form makes the event unsendable.
            if (!std::isfinite(value.toDouble()))
                return;
            properties.insert(it.key(), value.toDouble());
        } else
            properties.insert(it.key(), value.toLongLong());
    }
    const QJsonObject body{
        {QStringLiteral("slug"), configured->config.slug},
        {QStringLiteral("version"), configured->config.version},
        {QStringLiteral("installId"), configured->installId},
        {QStringLiteral("event"), event},
        {QStringLiteral("props"), properties},
    };

    HTTPRequest request;
    request.url = configured->endpoint;
    request.method = "POST";
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // The continuation captures nothing, so it does not depend on this object or on `configured`,
    // which ends with this call.
    configured->http.send(request).then([](const HTTPResult &result) {
        if (!result)
            qCDebug(Log::telemetry, "telemetry drop: %s", qPrintable(Tamble::name(result.error())));
    });
}

} // namespace LarkmoorKit
