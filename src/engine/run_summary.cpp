#include "engine/run_summary.h"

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

JobOutcome::operator RecordedJob() const
{
    RecordedJob recorded;
    recorded.jobID = job.id;
    recorded.presetName = job.presetName;
    for (const SourceFile &source : job.sources)
        recorded.sourcePaths.append(source.url.toLocalFile());
    if (const ConversionResult *result = outcome.result()) {
        recorded.converted = true;
        recorded.outputPaths = pathsOf(result->outputs);
        recorded.trashedPaths = pathsOf(result->trashed);
        recorded.sourceBytes = result->sourceBytes;
        recorded.outputBytes = result->outputBytes;
    } else {
        for (const SourceFile &source : job.sources)
            recorded.sourceBytes += source.byteSize;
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
