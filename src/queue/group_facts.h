#pragma once

#include "shared/input_kind.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

namespace Tamble {

class Preset;

// What a group header says about one queue group. Computed afresh from the queue each time.
struct GroupFacts
{
    QString title;
    std::optional<InputKind> kind;   // none for the skipped group
    QString count;                   // "3 files"
    std::optional<QString> folder;   // the dropped folder's name; none for loose files and skipped
    QString size;                    // the sources' total size
    std::optional<QString> duration; // "about 2 min" for the pending media jobs; none under a second
    bool hasNoTarget = false;        // not even a default preset applies
    std::optional<QString> exceptions; // how many items take targets of their own

    bool operator==(const GroupFacts &) const = default;
};

// The output size one target gives a group: measured once something converted, else planned.
struct OutputFacts
{
    QPointer<Preset> preset;
    std::optional<QString> estimate; // "~1.2 MB" planned, "1.1 MB" measured
    bool isMeasured = false;
    std::optional<QString> saving;   // "42%" when the measured outputs are smaller than their sources

    bool operator==(const OutputFacts &) const = default;
};

} // namespace Tamble
