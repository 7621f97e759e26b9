#pragma once

#include "store/record_revert.h"

// Takes the files of recorded jobs back: outputs to the Trash, originals that a replacing recipe
// sent to the Trash back to their place (under a free name when it is taken). Synchronous, on the
// caller's thread. Every item is tried; problems are collected, never thrown.
namespace Tamble {

// Reverts every record not yet undone, and marks undone each one whose revert failed nowhere.
// Saving the records is the caller's step.
RevertResult revertBatches(const QList<ConversionRecord *> &records);

// Reverts one record's outputs and trashed originals into `result`. An item taken back is marked on
// the record, so a later attempt leaves it alone: an original already put back is not looked for in
// the Trash again, and whatever now stands at an output's path after its output went to the Trash
// is not touched.
void revertRecord(ConversionRecord &record, RevertResult &result);

} // namespace Tamble
