#pragma once

#include "engine/conversion_job.h"
#include "engine/kind_gate.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Tamble::Testing {

// A job for one image file as planning makes it: the source as intake sees it, the recipe's
// resize, quality and byte budget, and the planned output with its flags.
ConversionJob imageJob(const QString &sourcePath, const ConvertRecipe &recipe, const QString &outputPath,
                       const UTType &outputType);

// A recipe turning images into `outputType` (keepBoth, same folder, metadata stripped, sRGB).
ConvertRecipe imageRecipe(const UTType &outputType);

// Writes a photo-like JPEG (gradients with grain) of the given size; different seeds give
// different pictures.
void writePhotoJPEG(const QString &path, int width, int height, int seed);

// Every entry below `folder` (relative paths, sorted), hidden ones included.
QStringList treeEntries(const QString &folder);
// The entries below `folder` that the leftover sweep would take for temporaries (staging files).
QStringList stagingEntries(const QString &folder);

// The folders the defaults file lists as holding an unfinished pack, read from the file as the next
// start reads them.
QStringList listedUnfinishedPacks();
// Lists folders as holding unfinished packs, as a process ended in the middle of a pack leaves them.
void listUnfinishedPacks(const QStringList &folders);

// How many of a limited kind's slots a newcomer is granted at once: the gate's limit when nothing
// holds a slot or waits for one. Takes its own requests back before it returns.
int freeSlots(KindGate &gate, InputKind kind);

} // namespace Tamble::Testing
