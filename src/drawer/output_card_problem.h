#pragma once

#include "queue/queue_item.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace Tamble {

// The line under a group target's card that explains its skipped outputs: a finished, localized
// text, and whether it only informs (every skip was of an output already converted or already
// small enough) rather than warns.
struct OutputCardProblem
{
    QString text;
    bool isNeutral = false;

    // The problem of one target of a group: none when none of its outputs is skipped. Names the
    // most frequent reason; between reasons met equally often, the one met first.
    static std::optional<OutputCardProblem> of(const QueueGroup &group, const QUuid &targetID);

    bool operator==(const OutputCardProblem &) const = default;
};

} // namespace Tamble
