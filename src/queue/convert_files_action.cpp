#include "queue/convert_files_action.h"

#include "platform/localization.h"
#include "platform/user_defaults.h"
#include "queue/queue_model.h"
#include "queue/running_batch_lock.h"
#include "store/conversion_history.h"
#include "store/preset_store.h"

#include <algorithm>
#include <cmath>

namespace Tamble {

QString localizedMessage(ConvertFilesError error)
{
    switch (error) {
    case ConvertFilesError::notReady: return localized("intent.error.not_ready");
    case ConvertFilesError::noFiles: return localized("intent.error.no_files");
    case ConvertFilesError::nothingToConvert: return localized("intent.error.nothing");
    case ConvertFilesError::presetDoesNotApply: return localized("intent.error.preset_does_not_apply");
    case ConvertFilesError::busy: return localized("intent.error.busy");
    case ConvertFilesError::timedOut: return localized("intent.error.timed_out");
    }
    return {};
}

qint64 ConvertFilesAction::pollBudget(double estimatedCost)
{
    // std::llround rounds halves away from zero.
    return std::llround(std::max(3.0 * estimatedCost, 600.0) * 5.0);
}

QString ConvertFilesAction::doneDialog(const RunReport &report)
{
    if (report.skipped < 1)
        return localized("intent.convert.done %lld", report.converted);
    return localized("intent.convert.done_with_skips %lld %lld", report.converted, report.skipped);
}

ConvertFilesAction::ConvertFilesAction(PresetStore *store, ConversionHistory *history, UserDefaults *defaults,
                                       QObject *parent)
    : QObject(parent), m_store(store ? store : &PresetStore::shared()),
      m_history(history ? history : &ConversionHistory::shared()),
      m_defaults(defaults ? defaults : &UserDefaults::standard())
{
    m_pollTimer.setInterval(kPollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &ConvertFilesAction::poll);
}

ConvertFilesAction::~ConvertFilesAction() = default;

void ConvertFilesAction::perform(const QList<QUrl> &files, const QUuid &presetID, std::function<void(Result)> finished)
{
    m_finished = std::move(finished);
    m_presetID = presetID;
    if (!m_defaults->boolValue(QString::fromLatin1(kOnboardingCompletedKey), false))
        return finish(std::unexpected(ConvertFilesError::notReady));

    QList<QUrl> urls;
    for (const QUrl &file : files) {
        if (file.isLocalFile())
            urls.append(file);
    }
    if (urls.isEmpty())
        return finish(std::unexpected(ConvertFilesError::noFiles));

    m_queue = std::make_unique<QueueModel>(m_store, m_history, m_defaults);
    // The window's queue runs in this process or another; either way it holds the lock.
    if (RunningBatchLock::isHeldByAnyone())
        return finish(std::unexpected(ConvertFilesError::busy));

    m_queue->intake(urls);
    QPointer<ConvertFilesAction> self(this);
    m_queue->awaitScans([self] {
        if (!self)
            return;
        self->m_queue->awaitPlanning([self] {
            if (self)
                self->applyPreset();
        });
    });
}

void ConvertFilesAction::applyPreset()
{
    m_queue->requestPreset(m_presetID);
    QPointer<ConvertFilesAction> self(this);
    m_queue->awaitPlanning([self] {
        if (self)
            self->decide();
    });
}

void ConvertFilesAction::decide()
{
    m_queue->skipItemsOutside(m_presetID);
    if (!m_queue->requestedPresetApplies())
        return finish(std::unexpected(ConvertFilesError::presetDoesNotApply));
    if (m_queue->runnableItemCount() == 0)
        return finish(std::unexpected(ConvertFilesError::nothingToConvert));
    const double cost = m_queue->estimatedRunCost();
    m_queue->startRun(QUuid::createUuid());
    waitForReport(cost);
}

void ConvertFilesAction::waitForReport(double estimatedCost)
{
    m_pollBudget = pollBudgetFor(estimatedCost);
    m_polls = 0;
    if (!takeReport())
        m_pollTimer.start();
}

void ConvertFilesAction::poll()
{
    if (++m_polls >= m_pollBudget) {
        m_pollTimer.stop();
        // The run goes on; only the waiting ends.
        return finish(std::unexpected(ConvertFilesError::timedOut));
    }
    if (takeReport())
        m_pollTimer.stop();
}

bool ConvertFilesAction::takeReport()
{
    const RunReport *report = m_queue->phase().report();
    if (!report)
        return false;
    finish(Done{report->outputs, doneDialog(*report)});
    return true;
}

void ConvertFilesAction::finish(Result result)
{
    if (auto finished = std::exchange(m_finished, nullptr))
        finished(std::move(result));
}

} // namespace Tamble
