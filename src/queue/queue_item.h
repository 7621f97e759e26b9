#pragma once

#include "engine/conversion_job.h"
#include "engine/output_placement.h"
#include "engine/queue_item_preview.h"
#include "recipes/source_file.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace Tamble {

// One output slot of a queued file: what planning made of it under one target, and how the run
// ended for it. Identified by its target.
struct QueueOutput
{
    QUuid targetID;
    QueueItemPreview preview = QueueItemPreview::pending();
    std::optional<ConversionOutcome> outcome; // none until the run converted or skipped it

    // The target of the one skipped output of a file that cannot be planned: the all-zero UUID.
    static QUuid placeholderTargetID();

    bool operator==(const QueueOutput &) const = default;
};

// One queued source file with one output per target, in target order.
struct QueueItem
{
    QUuid id; // fresh for every item, also when the same file comes in again
    SourceFile source{QUrl(), UTType::data(), InputKind::image, 0, std::nullopt};
    JobUnit unit = JobUnit::files();
    bool isPlannable = true; // false: rejected by intake, a scan or a requested preset
    std::optional<QList<QUuid>> targetOverride; // the item's own targets instead of its group's
    QList<QueueOutput> outputs;

    // Planned jobs, in output order.
    QList<ConversionJob> jobs() const;
    QList<QUuid> jobIDs() const;
    // Has outputs, and every one of them has an outcome.
    bool isFinished() const;
    // Some output is planned as a job and has no outcome yet.
    bool hasPendingJob() const;

    // Items are the same entry with the same outputs; source, unit and targets are not compared.
    bool operator==(const QueueItem &other) const { return id == other.id && outputs == other.outputs; }
};

// The items of one unit and input kind, or every item that cannot be planned.
struct QueueGroup
{
    struct Key
    {
        struct Convertible
        {
            JobUnit unit;
            InputKind kind = InputKind::image;
            bool operator==(const Convertible &) const = default;
        };
        struct Skipped { bool operator==(const Skipped &) const = default; };
        std::variant<Convertible, Skipped> value;

        static Key convertible(JobUnit unit, InputKind kind) { return {Convertible{std::move(unit), kind}}; }
        static Key skipped() { return {Skipped{}}; }
        bool isSkipped() const { return std::holds_alternative<Skipped>(value); }
        const Convertible *convertibleKey() const { return std::get_if<Convertible>(&value); }

        // A stable text for accessibility identifiers: "skipped", the kind's name for loose files,
        // "folder." and the folder's name for a dropped folder.
        QString identifier() const;
        // A text that names this group alone, for finding it again from a view: two groups never
        // share it, unlike `identifier()` (a dropped folder of images and videos gives two groups
        // of one identifier, and so do two folders of one name).
        QString token() const;

        bool operator==(const Key &) const = default;
    };

    Key key = Key::skipped();
    QList<QUuid> targetIDs; // the stored choice, possibly empty
    QList<QueueItem> items; // in queue order

    // Items that carry their own targets.
    int overriddenItemCount() const;
};

size_t qHash(const QueueGroup::Key &key, size_t seed = 0);

// The last component of a file URL's path, after dot segments are resolved.
QString lastPathComponent(const QUrl &url);

} // namespace Tamble
