/*
 * Presents the state of the queue's run as phase, counts, texts and button states, and passes the
 * bar's commands back to the queue. The getters cache nothing: they read the queue on each call,
 * and one shared signal tells readers to ask again whenever the queue, its presets or the language
 * change. Without a queue the phase reads idle and the commands do nothing.
 */
#include "mainwindow/run_bar_model.h"

#include "mainwindow/in_process_notifications.h"
#include "platform/localization.h"
#include "recipes/formatting.h"
#include "store/preset_store.h"
#include "platform/localized_count.h"

namespace Tamble {

RunBarModel::RunBarModel(QObject *parent)
    : QObject(parent)
{
    // The getters return localized text, so a language switch must make readers fetch it again.
    connect(&LanguageNotifier::shared(), &LanguageNotifier::languageDidChange, this, &RunBarModel::changed);
}

bool RunBarModel::takesText(QObject *item)
{
    // inherits() compares class names up the whole hierarchy, so derived types such as TextField
    // count too.
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

bool RunBarModel::keepsReturn(QObject *item)
{
    if (!item)
        return false;
    // Text, buttons, switches and chips (Space), lists (their rows), and the kit's own controls
    // that say they use the keys (the dropdown opens with Return).
    return takesText(item) || item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox")
        || item->inherits("QQuickItemView") || item->property("usesReturnKey").toBool();
}

void RunBarModel::setQueue(QueueModel *queue)
{
    if (m_queue == queue)
        return;
    // Connections are kept one by one because the preset store is a second sender; left in place,
    // the former queue and its store would go on triggering updates here.
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_queue = queue;
    if (queue) {
        for (auto signal : {&QueueModel::phaseChanged, &QueueModel::itemsChanged, &QueueModel::groupsChanged,
                            &QueueModel::isPlanningChanged, &QueueModel::isPackingChanged})
            m_connections << connect(queue, signal, this, &RunBarModel::changed);
        // Which groups have an output follows the presets too.
        m_connections << connect(&queue->store(), &PresetStore::changed, this, &RunBarModel::changed);
    }
    Q_EMIT queueChanged();
    Q_EMIT changed();
}

const RunReport *RunBarModel::report() const
{
    return m_queue ? m_queue->phase().report() : nullptr;
}

QString RunBarModel::phase() const
{
    if (!m_queue || m_queue->phase().isIdle())
        return QStringLiteral("idle");
    // Whatever is neither idle nor running reads as finished.
    return m_queue->phase().isRunning() ? QStringLiteral("running") : QStringLiteral("finished");
}

int RunBarModel::completed() const
{
    const auto *running = m_queue ? m_queue->phase().runningState() : nullptr;
    return running ? running->completed : 0;
}

int RunBarModel::total() const
{
    const auto *running = m_queue ? m_queue->phase().runningState() : nullptr;
    return running ? running->total : 0;
}

bool RunBarModel::finishedWithOutputs() const
{
    const RunReport *finished = report();
    return finished && finished->converted >= 1 && !finished->cancelled;
}

QString RunBarModel::headline() const
{
    const RunReport *finished = report();
    return finished ? localizedCount("main.result.converted %lld", finished->converted, finished->converted) : QString();
}

QString RunBarModel::summaryLine() const
{
    const RunReport *finished = report();
    return finished ? summaryLine(*finished) : QString();
}

QString RunBarModel::summaryLine(const RunReport &report)
{
    QStringList parts;
    // From 1000 to 600 bytes the part names 400 saved and the percentage; a run that grew gives a
    // negative number and adds no such part.
    const qint64 saved = report.sourceBytes - report.outputBytes;
    if (saved >= 1) {
        if (const auto percent = formatSavingsPercent(report.sourceBytes, report.outputBytes))
            parts << QStringLiteral("%1 (%2)").arg(formatByteCount(saved), *percent);
    }
    // Failures are contained in the skipped count, so they are taken out first: 5 skipped with 2
    // failed reads as 3 skipped and 2 failed.
    if (const int skipped = report.skipped - report.failed; skipped >= 1)
        parts << localizedCount("main.result.skipped %lld", skipped, skipped);
    if (report.failed >= 1)
        parts << localizedCount("main.result.failed %lld", report.failed, report.failed);
    if (report.cancelled)
        parts << localized("main.result.cancelled");
    return parts.join(QStringLiteral(" \u00B7 "));
}

// An empty key means there is nothing to explain, not that a run can start: a running, finished or
// empty queue gives it too. The first matching cause wins, so planning hides the others until it
// ends.
QString RunBarModel::blockedReasonKey() const
{
    if (!m_queue || !m_queue->phase().isIdle() || m_queue->items().isEmpty())
        return {};
    if (m_queue->isPlanning())
        return QStringLiteral("main.run.why.planning");
    bool convertibleGroup = false;
    for (const QueueGroup::Key &key : m_queue->groupKeys())
        convertibleGroup = convertibleGroup || !key.isSkipped();
    if (!convertibleGroup)
        return QStringLiteral("main.run.why.nothing");
    if (!m_queue->hasTargetedGroup())
        return QStringLiteral("main.run.why.no_output");
    // Shares its text with the case above: there only skipped groups exist, here a group has an
    // output but no item is left to run.
    if (m_queue->runnableItemCount() == 0)
        return QStringLiteral("main.run.why.nothing");
    return {};
}

QString RunBarModel::blockedReason() const
{
    const QString key = blockedReasonKey();
    return key.isEmpty() ? QString() : TambleLocalizedBundle::localizedString(key);
}

QString RunBarModel::convertTitle() const
{
    const int count = m_queue ? m_queue->runnableItemCount() : 0;
    // A count of 0 uses the title without a number, since the button needs a label even when it
    // cannot be pressed.
    if (count == 0)
        return localized("main.run.convert");
    if (count == 1)
        return localized("main.run.convert_one");
    return localizedCount("main.run.convert_files %lld", count, count);
}

bool RunBarModel::convertEnabled() const
{
    // These are the conditions that blockedReasonKey() explains; a condition added here needs a
    // reason there, or the button is disabled without a word.
    return m_queue && m_queue->phase().isIdle() && !m_queue->isPlanning() && m_queue->runnableItemCount() > 0
           && m_queue->hasTargetedGroup();
}

QString RunBarModel::stopTitle() const
{
    return m_queue && m_queue->isPacking() ? localized("main.run.zipping") : localized("main.run.stop");
}

bool RunBarModel::stopEnabled() const
{
    // Packing cannot be stopped from here; stopTitle() names it during that time so the disabled
    // button explains itself.
    return m_queue && !m_queue->isPacking();
}

bool RunBarModel::showsUndo() const
{
    const RunReport *finished = report();
    // Unlike finishedWithOutputs(), this accepts a cancelled run too, as long as it converted
    // something.
    return finished && finished->converted >= 1;
}

bool RunBarModel::showsReveal() const
{
    const RunReport *finished = report();
    return finished && !finished->outputs.isEmpty();
}

void RunBarModel::convert()
{
    if (!m_queue)
        return;
    // An inline edit still waiting for its pause is committed first.
    InProcessNotifications::shared().postApplyOutputEdits();
    // A file planned away as converted already may have lost those outputs since.
    m_queue->recheckFreshness();
    // A committed edit replans: the run starts on the settled plan, never on one a newer plan
    // replaces, and the queue decides whether it may start at all.
    QPointer<QueueModel> queue = m_queue;
    // The callback captures only the guarded pointer, not this model: it reads null if the queue
    // was destroyed while waiting, and the start does not depend on the model still being there.
    queue->awaitSettledPlan([queue] {
        if (queue)
            queue->startRun(QUuid::createUuid());
    });
}

void RunBarModel::stop()
{
    // Without a run task there is nothing to cancel, so a late press has no effect.
    if (m_queue && m_queue->runTask())
        m_queue->cancelRun();
}

void RunBarModel::undo()
{
    // A report exists only when there is a queue, so this test covers the pointer as well.
    if (const RunReport *finished = report())
        m_queue->undo(finished->batchID);
}

void RunBarModel::reveal()
{
    if (m_queue)
        m_queue->revealOutputs();
}

void RunBarModel::clear()
{
    if (m_queue)
        m_queue->clear();
}

} // namespace Tamble
