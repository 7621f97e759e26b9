#pragma once

#include "engine/conversion_job.h"
#include "recipes/skip_reason.h"

#include <QString>

#include <variant>

namespace Tamble {

// What will happen to one queued source under one target: the job that will run, the merged
// output it goes into, the reason it is skipped, or not planned yet. The planner gives the first
// three; the queue keeps these as its items' `QueueItem::Preview` and owns `pending`.
struct QueueItemPreview
{
    struct Job
    {
        ConversionJob job;
        bool operator==(const Job &) const = default;
    };
    struct Merged
    {
        QString intoOutput; // the file name of the merged output
        bool operator==(const Merged &) const = default;
    };
    struct Skipped
    {
        SkipReason reason;
        bool operator==(const Skipped &) const = default;
    };
    struct Pending { bool operator==(const Pending &) const = default; };

    std::variant<Job, Merged, Skipped, Pending> value;

    static QueueItemPreview job(ConversionJob job) { return {Job{std::move(job)}}; }
    static QueueItemPreview merged(QString intoOutput) { return {Merged{std::move(intoOutput)}}; }
    static QueueItemPreview skipped(SkipReason reason) { return {Skipped{std::move(reason)}}; }
    static QueueItemPreview pending() { return {Pending{}}; }

    const ConversionJob *plannedJob() const
    {
        const auto *j = std::get_if<Job>(&value);
        return j ? &j->job : nullptr;
    }
    const SkipReason *skipReason() const
    {
        const auto *s = std::get_if<Skipped>(&value);
        return s ? &s->reason : nullptr;
    }
    const QString *mergedInto() const
    {
        const auto *m = std::get_if<Merged>(&value);
        return m ? &m->intoOutput : nullptr;
    }

    bool operator==(const QueueItemPreview &) const = default;
};

} // namespace Tamble
