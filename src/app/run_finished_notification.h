#pragma once

#include "platform/desktop_notifications.h"
#include "store/run_report.h"

#include <QString>

namespace Tamble {

class AppPreferences;
class ResultCardPresenter;

// The desktop notification that announces a finished run while the main window is not in front,
// with its one action that shows the outputs in the file manager.
namespace RunFinishedNotification {

inline constexpr const char *kCategoryIdentifier = "tamble.result";
inline constexpr const char *kRevealActionIdentifier = "tamble.result.reveal";

// The category with its action, titled in the current language.
DesktopNotifications::Category category();
// Makes the category the only one of the center.
void registerCategory(DesktopNotifications &center);
// The saving, the skipped files, the preset and the time taken, joined by " · ".
QString body(const RunReport &report, const QString &presetName);
// Sends the notification unless the preference is off or nothing was converted, without waiting
// for the server; true when sent. It carries the run's outputs, which its reveal action shows.
bool post(DesktopNotifications &center, const AppPreferences &preferences, const RunReport &report,
          const QString &presetName);
// The outputs of the run a notification announced, from what its response hands back.
QList<QUrl> announcedOutputs(const QVariantMap &userInfo);
// Posts the notification whenever the result card hands a run on because it cannot be seen.
void announceUnseenResults(ResultCardPresenter &presenter, DesktopNotifications &center,
                           const AppPreferences &preferences);

} // namespace RunFinishedNotification
} // namespace Tamble
