/*
 * Turns a run's two counts and its queue's activity into the figures and texts the strip reads.
 * Everything is computed on reading; `changed()` only tells bindings to read again. Signals of the
 * queue and its activity pass through `scheduleChanged()`, while the setters and a language switch
 * announce at once. `subtitle()` measures elapsed time from `m_startedAt`, so `restart()` has to
 * run when a run begins, or the estimate counts from an older moment.
 */
#include "mainwindow/run_progress.h"

#include "platform/localization.h"
#include "recipes/formatting.h"

#include <QFileInfo>

#include <cmath>

namespace Tamble {

RunProgress::RunProgress(QObject *parent)
    : QObject(parent)
{
    connect(&LanguageNotifier::shared(), &LanguageNotifier::languageDidChange, this, &RunProgress::changed);
}

void RunProgress::setQueue(QueueModel *queue)
{
    if (m_queue == queue)
        return;
    // The activity is a sender of its own, so both connections are kept by handle; one left behind
    // would go on announcing the old queue's run.
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_queue = queue;
    if (queue) {
        m_connections << connect(queue, &QueueModel::phaseChanged, this, &RunProgress::scheduleChanged);
        m_connections << connect(queue->activity(), &RunActivity::changed, this, &RunProgress::scheduleChanged);
    }
    Q_EMIT queueChanged();
    Q_EMIT changed();
}

void RunProgress::scheduleChanged()
{
    if (m_changeScheduled)
        return;
    m_changeScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so that a change caused by a slot schedules another
            // announcement instead of being swallowed.
            m_changeScheduled = false;
            Q_EMIT changed();
        },
        Qt::QueuedConnection);
}

void RunProgress::setCompleted(int completed)
{
    if (m_completed == completed)
        return;
    m_completed = completed;
    Q_EMIT changed();
}

void RunProgress::setTotal(int total)
{
    if (m_total == total)
        return;
    m_total = total;
    Q_EMIT changed();
}

double RunProgress::fraction() const
{
    return m_queue ? m_queue->weightedProgress(m_completed, m_total) : 0;
}

int RunProgress::percent(double fraction)
{
    // Written as a negation so that NaN also gives 0. A fraction of 0.125 becomes 12.5 and rounds
    // to 13.
    if (!(fraction > 0))
        return 0;
    return int(std::round(std::min(fraction, 1.0) * 100));
}

QString RunProgress::progressText() const
{
    return localized("main.run.progress %lld %lld", m_completed, m_total);
}

QString RunProgress::headline() const
{
    return progressText() + QStringLiteral(" \u00B7 ") + formatWholePercent(fraction());
}

QString RunProgress::remainingText(double fraction, double elapsedSeconds)
{
    if (!(fraction > 0.04) || !(elapsedSeconds > 2))
        return {};
    // Assumes the rest goes at the average pace so far: a quarter done after 30 s gives 0.75 * 30
    // / 0.25 = 90 s left.
    const double remaining = (1 - fraction) * elapsedSeconds / fraction;
    if (!(remaining >= 1))
        return {};
    return localized("main.run.remaining %@", formatDuration(remaining));
}

QString RunProgress::subtitle(const QDateTime &at) const
{
    QStringList parts;
    if (m_queue) {
        // The first converting file in the queue's order, found through the queue's job index.
        std::optional<qsizetype> first;
        // No order is assumed among the converting jobs: the lowest item index wins, and a job
        // without an index is passed over.
        for (const QUuid &job : m_queue->activity()->converting()) {
            const auto index = m_queue->itemIndexOfJob(job);
            if (index && (!first || *index < *first))
                first = index;
        }
        if (first)
            parts << QFileInfo(m_queue->items().at(*first).source.url.path()).fileName();
    }
    const QString remaining = remainingText(fraction(), m_startedAt.msecsTo(at) / 1000.0);
    if (!remaining.isEmpty())
        parts << remaining;
    return parts.join(QStringLiteral(" \u00B7 "));
}

void RunProgress::restart()
{
    // With no valid start time the clock begins now, which keeps the estimate hidden for its first
    // two seconds.
    const std::optional<QDateTime> started = m_queue ? m_queue->runStartedAt() : std::nullopt;
    m_startedAt = started && started->isValid() ? *started : QDateTime::currentDateTimeUtc();
}

} // namespace Tamble
