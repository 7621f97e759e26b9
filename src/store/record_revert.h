#pragma once

#include "store/conversion_record.h"

#include <QList>
#include <QUrl>

#include <functional>

namespace Tamble {

// What taking the files of recorded jobs back gave.
struct RevertResult
{
    QList<QUrl> trashed;  // outputs moved to the Trash
    QList<QUrl> restored; // where originals were put back
    QList<QUrl> missing;  // outputs that were gone already
    QList<QUrl> failed;   // outputs that would not go to the Trash; originals not put back or no longer in the Trash
    bool operator==(const RevertResult &) const = default;
};

// Takes the files of the given records back and marks undone each record it took back whole. The
// history's undo hands its records to one; the program's is the batch revert of the engine
// (`revertBatches`), which the layer that puts the store and the engine together gives the
// history (`ConversionHistory::setRevert`).
using RecordRevert = std::function<RevertResult(const QList<ConversionRecord *> &)>;

} // namespace Tamble
