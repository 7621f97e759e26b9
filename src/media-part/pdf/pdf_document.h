#pragma once

#include "pipelines/pdf/pdf_pipeline.h"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <map>
#include <memory>

#include <sys/types.h>

// What the PDF operations share inside the pipeline; never seen outside it.
namespace Tamble::PDFPipeline::Detail {

struct Opened
{
    DocumentAccess access = DocumentAccess::unreadable;
    std::unique_ptr<QPDF> document;
};

// Opens read-only without a password; qpdf tries the empty user password itself, so a file
// protected by an owner password alone opens. With `keepFileClosed` the file is opened only while
// it is read, for merges of more files than may be open at once. A `strict` open refuses a file
// whose cross-reference table must be rebuilt (a truncated or damaged file): a copy written from
// such a file would silently lack what could not be found.
Opened open(const QString &path, bool keepFileClosed = false, bool strict = false);

// How large an image is shown. Sizes are in inches per image pixel along the image's own rows or
// columns, whichever is larger, so that one figure compares uses at any zoom: the profile's
// resolution times it is the fraction of the pixels that can be seen.
struct ImageUse
{
    QPDFObjectHandle image;
    double drawn = 0;    // the largest size where the content streams draw it; 0 when never seen drawn
    double pageRule = 0; // the long edge of the largest page listing it, spread over its long edge
    bool unsure = false; // listed by a page whose content could not be followed to the end
    // The size to keep: where it is drawn when that is known for every page, else the larger of
    // that and the page rule.
    double inchesPerPixel() const { return drawn > 0 && !unsure ? drawn : std::max(drawn, pageRule); }
};

// Every image of the pages, their forms, tiling patterns and annotation appearances, with the largest
// size it is drawn at, following the transformation matrix through forms and patterns.
std::map<QPDFObjGen, ImageUse> imageUses(QPDF &document, std::stop_token stop);

// Recompresses the document's images through the filter, in memory. False when stopped.
bool recompressImages(QPDF &document, const CompressionFilter &filter, std::stop_token stop);

// Writes the document to `destination` with object streams; a stop request ends the write. On
// failure nothing is left at `destination`.
Result<qint64> write(QPDF &document, const QString &destination, std::stop_token stop);

// The call that hands a written document's bytes to the system, ::write(2) unless replaced. Tests
// put in one that fails as a full disk would, at any byte of the document; none restores ::write.
using WriteCall = ssize_t (*)(int fd, const void *data, size_t length);
void setWriteCall(WriteCall call);

} // namespace Tamble::PDFPipeline::Detail
