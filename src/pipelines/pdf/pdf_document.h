#pragma once

#include "pipelines/pdf/pdf_pipeline.h"

#include <qpdf/QPDF.hh>

#include <memory>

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

// Recompresses the document's images through the filter, in memory. False when stopped.
bool recompressImages(QPDF &document, const CompressionFilter &filter, std::stop_token stop);

// Writes the document to `destination` with object streams; a stop request ends the write. On
// failure nothing is left at `destination`.
Result<qint64> write(QPDF &document, const QString &destination, std::stop_token stop);

} // namespace Tamble::PDFPipeline::Detail
