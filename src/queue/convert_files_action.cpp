#include "queue/convert_files_action.h"

#include "engine/conversion_planner.h"
#include "platform/file_name.h"
#include "platform/localization.h"
#include "recipes/input_kinds.h"
#include "platform/user_defaults.h"
#include "queue/queue_model.h"
#include "queue/running_batch_lock.h"
#include "store/conversion_history.h"
#include "store/preset_store.h"
#include "platform/localized_count.h"


#include <sys/stat.h>

#include <algorithm>
#include <cmath>

namespace Tamble {
namespace {

// Whether a plain file is at the path (links followed), asked by the name's bytes.
bool isPlainFile(const QString &path)
{
    struct stat st {};
    return ::stat(FileName::encode(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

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
    // Files that failed are told apart from those left alone on purpose.
    const int skipped = report.skipped - report.failed;
    QString text = skipped < 1 ? localizedCount("intent.convert.done %lld", report.converted, report.converted)
                               : localizedCount("intent.convert.done_with_skips %lld %lld", report.converted,
                                                report.converted, skipped);
    if (report.failed >= 1)
        text += u' ' + localizedCount("intent.convert.failed %lld", report.failed, report.failed);
    return text;
}

ConvertFilesAction::ConvertFilesAction(PresetStore *store, ConversionHistory *history, UserDefaults *defaults,
                                       QObject *parent)
    : QObject(parent), m_store(store ? store : &PresetStore::shared()),
      m_history(history ? history : &ConversionHistory::shared()),
      m_defaults(defaults ? defaults : &UserDefaults::standard())
{
    m_waitLimit.setSingleShot(true);
    connect(&m_waitLimit, &QTimer::timeout, this, &ConvertFilesAction::stopAtWaitLimit);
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

    // Requested before the intake, so that the files are planned once, with this preset.
    m_queue->requestPreset(m_presetID);
    // No one sees the outputs' expected sizes here; a byte budget still plans with its own.
    m_queue->setSamplesSizes(false);
    m_queue->setRunsAtOnce(true);
    m_queue->setReleasesRunMemory(releasesRunMemory);
    m_queue->intake(urls);
    QPointer<ConvertFilesAction> self(this);
    m_queue->awaitScans([self] {
        if (!self)
            return;
        self->m_queue->awaitPlanning([self] {
            if (self)
                self->decide();
        });
    });
}

void ConvertFilesAction::decide()
{
    // Files that are missing, unreadable or of no convertible type form no group; alone they are
    // nothing to convert, for their own reasons, not files the preset refuses.
    m_ceilingFolderName = m_queue->ceilingFolderName();
    if (m_ceilingFolderName && onCeiling)
        onCeiling(*m_ceilingFolderName);
    const QList<QueueGroup::Key> groups = m_queue->groupKeys();
    const bool anyConvertible =
        std::any_of(groups.cbegin(), groups.cend(), [](const QueueGroup::Key &key) { return !key.isSkipped(); });
    // Folders that held nothing to take in (empty, or only files of no kind) gave no file at all.
    if (m_queue->items().isEmpty())
        return finish(std::unexpected(ConvertFilesError::noFiles));
    m_queue->skipItemsOutside(m_presetID);
    if (!anyConvertible)
        return finish(std::unexpected(ConvertFilesError::nothingToConvert));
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
    // Queued: a run's first "finished" is followed at once, in the same call, by packing its zip
    // archives (or by a run of jobs that joined late); the report counts only once the queue
    // stays finished, so that it names the archives and the history already holds them.
    connect(m_queue.get(), &QueueModel::phaseChanged, this, &ConvertFilesAction::takeReport, Qt::QueuedConnection);
    m_waitLimit.start(std::chrono::milliseconds(std::max<qint64>(0, pollBudgetFor(estimatedCost)) * kPollIntervalMs));
    takeReport();
}

void ConvertFilesAction::stopAtWaitLimit()
{
    // Stopped rather than left running: what the run did until now is then recorded in the
    // history, and can be undone, before the action ends.
    m_stoppedAtWaitLimit = true;
    m_queue->cancelRun();
}

void ConvertFilesAction::takeReport()
{
    const RunReport *report = m_queue->phase().report();
    if (!report || !m_finished || m_queue->isPacking())
        return;
    m_waitLimit.stop();
    if (m_stoppedAtWaitLimit)
        return finish(std::unexpected(ConvertFilesError::timedOut));
    finish(Done{report->outputs, doneDialog(*report)});
}

QList<ConvertFilesAction::FileProblem> ConvertFilesAction::problems() const
{
    QList<FileProblem> out;
    if (!m_queue)
        return out;
    const Preset *preset = m_store->preset(m_presetID);
    const std::optional<ConvertRecipe> recipe = preset ? std::optional(preset->recipe()) : std::nullopt;
    for (const QueueItem &item : m_queue->items()) {
        // A file refused at intake for a fault of its own that the preset would not take anyway
        // is told so first: which of them it is, and not that it might be damaged.
        // Only a plain file is typed: reading a pipe's contents would wait for a writer.
        if (!item.isPlannable && recipe && isPlainFile(item.source.url.toLocalFile())) {
            const SkipReason *refused = item.outputs.isEmpty() ? nullptr : item.outputs.first().preview.skipReason();
            const auto type = UTType::forFile(item.source.url.toLocalFile());
            const auto kind = type ? classifyInputKind(*type) : std::nullopt;
            if (refused && kind && !refused->is(SkipReason::Case::notThisPresetsSource)) {
                const SourceFile asTyped{item.source.url, *type, *kind, item.source.byteSize, std::nullopt};
                if (const auto refusal = ConversionPlanner::admissionRefusal(asTyped, *recipe);
                    refusal && refusal->is(SkipReason::Case::notThisPresetsSource)) {
                    out.append(FileProblem{item.source.url, *refusal, std::nullopt});
                    continue;
                }
            }
        }
        QList<FileProblem> told;
        const auto tell = [&](const FileProblem &problem) {
            if (!told.contains(problem))
                told.append(problem);
        };
        const QUrl source = ConversionPlanner::standardizedURL(item.source.url);
        for (const QueueOutput &output : item.outputs) {
            if (output.outcome) {
                if (const auto *skipped = std::get_if<ConversionOutcome::Skipped>(&output.outcome->value)) {
                    tell({item.source.url, skipped->reason, std::nullopt});
                } else if (const ConversionResult *result = output.outcome->result()) {
                    // A merge that left this very file out (its first source carries the merge).
                    if (std::any_of(result->unusableSources.cbegin(), result->unusableSources.cend(),
                                    [&](const QUrl &left) { return ConversionPlanner::standardizedURL(left) == source; }))
                        tell({item.source.url, SkipReason::corruptSource(), std::nullopt});
                    // Written, but over its byte budget: never passed off as within it.
                    else if (result->shortOfTarget)
                        tell({item.source.url, std::nullopt, result->shortOfTarget});
                }
            } else if (const SkipReason *planned = output.preview.skipReason()) {
                tell({item.source.url, *planned, std::nullopt});
            }
        }
        out += told;
    }
    return out;
}

QString ConvertFilesAction::FileProblem::text() const
{
    if (reason)
        return reason->localizedText();
    return shortOfTarget ? shortOfTarget->localizedText() : QString();
}

bool ConvertFilesAction::isAlreadyDone(const SkipReason &reason)
{
    return reason.is(SkipReason::Case::alreadyConverted) || reason.is(SkipReason::Case::alreadySmallEnough);
}

void ConvertFilesAction::finish(Result result)
{
    if (auto finished = std::exchange(m_finished, nullptr))
        finished(std::move(result));
}

} // namespace Tamble
