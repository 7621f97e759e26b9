/*
 * Converts a finished run into the plain records the history stores. The run's conversion walks
 * its outcomes in order and relies on the implicit conversion of each JobOutcome, then adds the
 * sources that planning set aside. Sizes and paths are taken from the outcome's result when there
 * is one, otherwise from the job's own sources.
 */
#include "engine/run_summary.h"

#include <QDir>
#include <QSet>

#include <algorithm>

namespace Tamble {
namespace {

QStringList pathsOf(const QList<QUrl> &urls)
{
    QStringList paths;
    paths.reserve(urls.size());
    for (const QUrl &url : urls)
        paths.append(url.toLocalFile());
    return paths;
}

} // namespace

// Each source ends up in exactly one list, `unusable` or `sourcePaths`, both in job order. Without
// a result nothing counts as unusable, so all sources go to `sourcePaths`.
JobOutcome::operator RecordedJob() const
{
    RecordedJob recorded;
    recorded.jobID = job.id;
    recorded.presetName = job.presetName;
    const ConversionResult *result = outcome.result();
    QSet<QString> unusable;
    if (result) {
        // Both sides of the comparison are cleaned, so "/a/./b.png" and "/a/b.png" count as the
        // same source. The record keeps the path as the job spelled it.
        for (const QUrl &url : result->unusableSources)
            unusable.insert(QDir::cleanPath(url.toLocalFile()));
    }
    for (const SourceFile &source : job.sources) {
        const QString path = source.url.toLocalFile();
        if (unusable.contains(QDir::cleanPath(path)))
            recorded.unusable.append({path, source.byteSize});
        else
            recorded.sourcePaths.append(path);
    }
    if (result) {
        recorded.converted = true;
        recorded.outputPaths = pathsOf(result->outputs);
        recorded.trashedPaths = pathsOf(result->trashed);
        // What the output was made of.
        recorded.sourceBytes = result->sourceBytes;
        // Sources left out of a merge don't count as input: 10 MB in total with a 3 MB source left
        // out records 7 MB.
        for (const UnusableSource &left : std::as_const(recorded.unusable))
            recorded.sourceBytes -= left.bytes;
        // The total comes from the result but the deductions from the job's sources; if they
        // disagree, the difference must not go negative.
        recorded.sourceBytes = std::max<qint64>(recorded.sourceBytes, 0);
        recorded.outputBytes = result->outputBytes;
    } else {
        for (const SourceFile &source : job.sources)
            recorded.sourceBytes += source.byteSize;
        // An outcome with neither a result nor a skip reason leaves the reason at its default.
        if (const SkipReason *reason = outcome.skipReason())
            recorded.skipReason = *reason;
    }
    return recorded;
}

RunSummary::operator RecordedRun() const
{
    RecordedRun recorded;
    recorded.batchID = batchID;
    recorded.jobs.reserve(outcomes.size());
    for (const JobOutcome &outcome : outcomes)
        recorded.jobs.append(outcome);
    for (const SkippedSource &skip : plannedSkips)
        recorded.setAside.append({skip.source.url.toLocalFile(), skip.source.byteSize, skip.reason.stableString()});
    return recorded;
}

} // namespace Tamble
