#pragma once

#include "recipes/skip_reason.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace Tamble {

// A source of a job that the job could not use (a damaged picture of a merge): it failed, and is
// no source of the job's output.
struct UnusableSource
{
    QString path;
    qint64 bytes = 0;
    bool operator==(const UnusableSource &) const = default;
};

// A finished job as the history records it, in the store's own terms: the engine's job outcome
// turns into one (`JobOutcome` in engine/run_summary.h), so the store needs nothing of the engine.
struct RecordedJob
{
    QUuid jobID;
    QString presetName; // empty: the run's preset name
    QStringList sourcePaths;
    qint64 sourceBytes = 0;
    bool converted = false;
    // A converted job's files and size.
    QStringList outputPaths;
    QStringList trashedPaths;
    qint64 outputBytes = 0;
    // Why a job gave no output.
    std::optional<SkipReason> skipReason;
    // Sources left out of a converted job's output; each is recorded as a failed file of its own.
    QList<UnusableSource> unusable;

    bool isCancelled() const { return skipReason && skipReason->is(SkipReason::Case::cancelled); }
};

// A source that planning set aside before the run.
struct SetAsideSource
{
    QString path;
    qint64 bytes = 0;
    QString reasonRaw; // SkipReason::stableString
};

// A finished run as the history records it: every job, then the sources planning set aside.
struct RecordedRun
{
    QUuid batchID;
    QList<RecordedJob> jobs;
    QList<SetAsideSource> setAside;
};

} // namespace Tamble
