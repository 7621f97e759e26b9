/*
 * Works out what the queue shows about a group: `facts()` sums up the group as a whole,
 * `outputFacts()` gives one entry for each target preset. Both compute their figures from the
 * group's items at the time of the call, so the remaining time and the sizes follow the outcomes
 * as these are filled in.
 */
#include "queue/queue_model.h"

#include "platform/localization.h"
#include "queue/folder_facts.h"
#include "recipes/formatting.h"
#include "recipes/input_kinds.h"
#include "store/preset.h"
#include "platform/localized_count.h"

namespace Tamble {

namespace {

// Seconds the group's media jobs without an outcome should take; images and PDFs count nothing
// here, since they finish in moments next to video.
double pendingMediaSeconds(const QueueGroup &group)
{
    double cost = 0;
    for (const QueueItem &item : group.items) {
        for (const QueueOutput &output : item.outputs) {
            const ConversionJob *job = output.preview.plannedJob();
            // Written as "not greater than zero" so that a NaN duration is left out along with
            // zero and negative ones; a single NaN would spoil the whole sum.
            if (output.outcome || !job || !job->mediaFacts || !(job->mediaFacts->durationSeconds > 0))
                continue;
            cost += QueueModel::runCost(*job);
        }
    }
    return cost;
}

// The outputs of the group for one target, item by item.
template <typename Visit>
void forEachOutput(const QueueGroup &group, const QUuid &target, Visit visit)
{
    for (const QueueItem &item : group.items) {
        for (const QueueOutput &output : item.outputs) {
            if (output.targetID == target)
                visit(output);
        }
    }
}

} // namespace

GroupFacts QueueModel::facts(const QueueGroup &group)
{
    GroupFacts facts;
    const auto *convertible = group.key.convertibleKey();
    facts.title = convertible ? groupTitle(convertible->kind) : localized("main.group.skipped");
    if (convertible)
        facts.kind = convertible->kind;
    facts.count = queueCountText(int(group.items.size()));
    if (convertible) {
        // A folder known under a name of its own shows that name; any other shows the last part of
        // its path, "Photos" for "/data/Photos".
        if (const auto *folder = std::get_if<JobUnit::Folder>(&convertible->unit.value))
            facts.folder = distinguishedFolderName(folder->root, folderRoots()).value_or(lastPathComponent(folder->root));
    }
    // Every item's source counts, whether converted or not, so this total does not shrink during a
    // run.
    qint64 bytes = 0;
    for (const QueueItem &item : group.items)
        bytes += item.source.byteSize;
    facts.size = formatByteCount(bytes);
    if (convertible) {
        // Under one second the duration stays unset: 0.4 shows nothing. The sum covers only
        // outputs without an outcome, so the text also goes away once the media jobs are done.
        const double seconds = pendingMediaSeconds(group);
        if (seconds >= 1.0)
            facts.duration = aboutDuration(seconds);
        facts.hasNoTarget = targetPresets(group).isEmpty();
    }
    if (const int overridden = group.overriddenItemCount(); overridden > 0)
        facts.exceptions = localizedCount("main.group.different %lld", overridden, overridden);
    return facts;
}

QList<OutputFacts> QueueModel::outputFacts(const QueueGroup &group)
{
    QList<OutputFacts> out;
    if (group.key.isSkipped())
        return out;
    for (Preset *preset : targetPresets(group)) {
        OutputFacts facts;
        facts.preset = preset;
        // Optionals tell "nothing known" from a sum of zero: a converted output of 0 bytes still
        // counts as measured.
        std::optional<qint64> measured;
        qint64 convertedSources = 0;
        std::optional<qint64> planned;
        forEachOutput(group, preset->id(), [&](const QueueOutput &output) {
            if (const ConversionResult *result = output.outcome ? output.outcome->result() : nullptr) {
                measured = measured.value_or(0) + result->outputBytes;
                // Only sources that have a result are added, so the saving compares like with
                // like. With two 10 MB sources, one converted to 4 MB, it is worked out from 10
                // and 4, not from 20 and 4.
                convertedSources += result->sourceBytes;
            }
            if (const ConversionJob *job = output.preview.plannedJob(); job && job->estimatedBytes)
                planned = planned.value_or(0) + *job->estimatedBytes;
        });
        // Once something converted, the measured outputs alone speak for the target.
        if (measured) {
            facts.estimate = formatByteCount(*measured);
            facts.isMeasured = true;
            facts.saving = formatSavingsPercent(convertedSources, *measured);
        } else if (planned) {
            facts.estimate = QStringLiteral("~") + formatByteCount(*planned);
        }
        // A target with neither a result nor an estimate is still listed, with its estimate left
        // empty.
        out.append(facts);
    }
    return out;
}

} // namespace Tamble
