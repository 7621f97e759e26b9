/*
 * Turns a finished run's report into a desktop notification, and a notification's data back into
 * file addresses. The presenter's signal leads to post, which puts the converted count in the
 * title and has body build the rest. The outputs travel as strings under the key "outputs", which
 * announcedOutputs reads again, so both must keep the same key and encoding.
 */
#include "app/run_finished_notification.h"

#include "app/app_preferences.h"
#include "drawer/result_card_presenter.h"
#include "platform/localization.h"
#include "recipes/formatting.h"
#include "platform/localized_count.h"

namespace Tamble::RunFinishedNotification {

DesktopNotifications::Category category()
{
    return {QString::fromLatin1(kCategoryIdentifier),
            {{QString::fromLatin1(kRevealActionIdentifier), localized("main.result.reveal")}}};
}

void registerCategory(DesktopNotifications &center)
{
    center.setCategories({category()});
}

QString body(const RunReport &report, const QString &presetName)
{
    QStringList parts;
    const qint64 saved = report.sourceBytes - report.outputBytes;
    // Outputs as large as the sources or larger say nothing of size: 1000 bytes turned into 1200
    // give -200.
    if (saved >= 1) {
        if (const auto percent = formatSavingsPercent(report.sourceBytes, report.outputBytes))
            parts << QStringLiteral("%1 (%2)").arg(formatByteCount(saved), *percent);
    }
    // The skipped count includes the failed files, which get a part of their own: 5 skipped with 2
    // failed reads as 3 skipped and 2 failed.
    if (const int skipped = report.skipped - report.failed; skipped >= 1)
        parts << localizedCount("main.result.skipped %lld", skipped, skipped);
    if (report.failed >= 1)
        parts << localizedCount("main.result.failed %lld", report.failed, report.failed);
    // A run of ad-hoc targets may have no preset label; a bare separator would stand in its place.
    if (!presetName.isEmpty())
        parts << presetName;
    if (report.elapsed && *report.elapsed >= 20)
        parts << localized("main.result.took %@", formatDuration(*report.elapsed));
    return parts.join(QStringLiteral(" \u00B7 "));
}

bool post(DesktopNotifications &center, const AppPreferences &preferences, const RunReport &report,
          const QString &presetName)
{
    if (!preferences.notifyWhenFinished() || report.converted <= 0)
        return false;
    DesktopNotifications::Request request;
    request.identifier = report.batchID.toString(QUuid::WithoutBraces);
    request.title = localizedCount("main.result.converted %lld", report.converted, report.converted);
    request.body = body(report, presetName);
    request.categoryIdentifier = QString::fromLatin1(kCategoryIdentifier);
    QStringList outputs;
    // Fully encoded, an address survives the trip through text: a space travels as %20 and QUrl
    // parses it back.
    for (const QUrl &output : report.outputs)
        outputs.append(output.toString(QUrl::FullyEncoded));
    request.userInfo.insert(QStringLiteral("outputs"), outputs);
    return center.post(request);
}

QList<QUrl> announcedOutputs(const QVariantMap &userInfo)
{
    QList<QUrl> outputs;
    for (const QString &output : userInfo.value(QStringLiteral("outputs")).toStringList())
        outputs.append(QUrl(output));
    return outputs;
}

void announceUnseenResults(ResultCardPresenter &presenter, DesktopNotifications &center,
                           const AppPreferences &preferences)
{
    // The lambda keeps references, so the preferences must outlive this connection, which ends
    // with the presenter or the center. A second call would connect again and post each run twice.
    QObject::connect(&presenter, &ResultCardPresenter::notificationWanted, &center,
                     [&center, &preferences](const RunReport &report, const QString &presetName) {
                         post(center, preferences, report, presetName);
                     });
}

} // namespace Tamble::RunFinishedNotification
