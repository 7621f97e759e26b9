/*
 * Builds the web and mail addresses the application links to, and opens the tipping page after
 * recording where the user came from.
 */
#include "kit/legal_links.h"

#include "kit/telemetry.h"
#include "kit/workspace.h"

#include <QUrlQuery>

namespace LarkmoorKit {
namespace LegalLinks {
namespace {
// Constructed during static initialisation, so the functions that use it must not be called from
// another source file's static initialisers.
const QString kSite = QStringLiteral("https://larkmoor.app");
}

QUrl privacy()
{
    static const QUrl url(kSite + QStringLiteral("/legal/privacy"));
    return url;
}

QUrl terms()
{
    static const QUrl url(kSite + QStringLiteral("/legal/terms"));
    return url;
}

QUrl apps()
{
    static const QUrl url(kSite + QStringLiteral("/apps"));
    return url;
}

QUrl tipJar()
{
    static const QUrl url(QStringLiteral("https://ko-fi.com/larkmoor"));
    return url;
}

QUrl supportMailURL()
{
    return QUrl(QStringLiteral("mailto:") + QString::fromLatin1(supportEmail));
}

QUrl appPage(const QString &slug)
{
    // The slug goes into the path as it is, so it must be a plain path segment: a "?" or "#" in it
    // would end the path there.
    return QUrl(kSite + QStringLiteral("/apps/") + slug);
}

QUrl feedback(const QString &slug, const std::optional<QString> &version, DistributionChannel channel)
{
    QUrl url(kSite + QStringLiteral("/feedback"));
    QUrlQuery query;
    // The query encodes its own delimiters in the values.
    query.addQueryItem(QStringLiteral("app"), slug);
    // No version leaves the item out, while a present but empty one still adds it.
    if (version)
        query.addQueryItem(QStringLiteral("v"), *version);
    query.addQueryItem(QStringLiteral("ch"), channel == DistributionChannel::appStore ? QStringLiteral("appStore")
                                                                                        : QStringLiteral("direct"));
    url.setQuery(query);
    return url;
}

} // namespace LegalLinks

namespace TipJar {

void open(const QString &from)
{
    open(from, Telemetry::shared(), Workspace::shared());
}

void open(const QString &from, Telemetry &telemetry, Workspace &workspace)
{
    // The event is handed to telemetry first, so it is recorded whether or not the page then
    // opens.
    telemetry.track(QStringLiteral("tip.open"), {{QStringLiteral("from"), from}});
    workspace.open(LegalLinks::tipJar());
}

} // namespace TipJar
} // namespace LarkmoorKit
