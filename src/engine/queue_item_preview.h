#pragma once

#include "engine/conversion_job.h"
#include "recipes/skip_reason.h"

#include <QString>

#include <memory>
#include <variant>

namespace Tamble {

// What will happen to one queued source under one target: the job that will run, the merged
// output it goes into, the reason it is skipped, or not planned yet. The planner gives the first
// three; the queue keeps these as its items' `QueueItem::Preview` and owns `pending`.
struct QueueItemPreview
{
    // The planned job is shared by the copies of the preview: the queue's items are copied into
    // every view of them, and an outcome written into a shared item then copies none of its jobs.
    struct Job
    {
        std::shared_ptr<const ConversionJob> job;
        bool operator==(const Job &other) const { return job == other.job || (job && other.job && *job == *other.job); }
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

    static QueueItemPreview job(ConversionJob job) { return {Job{std::make_shared<const ConversionJob>(std::move(job))}}; }
    static QueueItemPreview merged(QString intoOutput) { return {Merged{std::move(intoOutput)}}; }
    static QueueItemPreview skipped(SkipReason reason) { return {Skipped{std::move(reason)}}; }
    static QueueItemPreview pending() { return {Pending{}}; }

    const ConversionJob *plannedJob() const
    {
        const auto *j = std::get_if<Job>(&value);
        return j ? j->job.get() : nullptr;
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
