#include "mainwindow/open_panel.h"

#include "mainwindow/drop_summary.h"
#include "queue/queue_model.h"
#include "queue/window_requests.h"

#include <algorithm>

namespace Tamble {

void OpenPanel::take(QueueModel *queue, const QList<QUrl> &urls, bool presentMainWindow)
{
    if (!queue || urls.isEmpty())
        return;
    queue->intake(urls);
    if (presentMainWindow)
        WindowRequests::shared().presentMainWindow();
}

QString OpenPanel::mediaPatterns()
{
    QStringList patterns;
    for (const QString &identifier : UTType::knownIdentifiers()) {
        const auto type = UTType::fromIdentifier(identifier);
        if (!type || DropSummary::classify(QList<UTType>{*type}).tag != DropItemClass::Tag::kind)
            continue;
        for (const QString &extension : type->filenameExtensions())
            patterns.append(QStringLiteral("*.") + extension.toLower());
    }
    std::sort(patterns.begin(), patterns.end());
    patterns.erase(std::unique(patterns.begin(), patterns.end()), patterns.end());
    return patterns.join(u' ');
}

} // namespace Tamble
