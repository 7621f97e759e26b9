#pragma once

#include "store/conversion_record.h"

#include <QList>
#include <QUrl>

// Takes the files of recorded jobs back: outputs to the Trash, originals that a replacing recipe
// sent to the Trash back to their place (under a free name when it is taken). Synchronous, on the
// caller's thread. Every item is tried; problems are collected, never thrown.
namespace Tamble {

struct RevertResult
{
    QList<QUrl> trashed;  // outputs moved to the Trash
    QList<QUrl> restored; // where originals were put back
    QList<QUrl> missing;  // outputs that were gone already
    QList<QUrl> failed;   // outputs that would not go to the Trash; originals not put back or no longer in the Trash
    bool operator==(const RevertResult &) const = default;
};

// Reverts every record not yet undone, and marks undone each one whose revert failed nowhere.
// Saving the records is the caller's step.
RevertResult revertBatches(const QList<ConversionRecord *> &records);

// Reverts one record's outputs and trashed originals into `result`. An item taken back is marked on
// the record, so a later attempt leaves it alone: an original already put back is not looked for in
// the Trash again, and whatever now stands at an output's path after its output went to the Trash
// is not touched.
void revertRecord(ConversionRecord &record, RevertResult &result);

} // namespace Tamble
