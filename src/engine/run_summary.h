#pragma once

#include "engine/conversion_job.h"
#include "store/recorded_run.h"

#include <QList>
#include <QUuid>

namespace Tamble {

// One job of a finished run and how it ended.
struct JobOutcome
{
    ConversionJob job;
    ConversionOutcome outcome;
    bool operator==(const JobOutcome &) const = default;

    // The job as the history records it.
    operator RecordedJob() const;
};

// A finished run: every job's outcome in job order, and the sources planning set aside.
struct RunSummary
{
    QUuid batchID;
    QList<JobOutcome> outcomes;
    QList<SkippedSource> plannedSkips;
    bool cancelled = false;

    // What the converted jobs produced, in job order.
    QList<ConversionResult> results() const
    {
        QList<ConversionResult> out;
        for (const JobOutcome &outcome : outcomes) {
            if (const ConversionResult *result = outcome.outcome.result())
                out.append(*result);
        }
        return out;
    }

    bool operator==(const RunSummary &) const = default;

    // The run as the history records it.
    operator RecordedRun() const;
};

} // namespace Tamble
