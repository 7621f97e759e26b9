#pragma once

#include "recipes/skip_reason.h"

#include <QUrl>

#include <optional>

namespace Tamble::PDFPipeline {

// Whether a PDF opens, and whether it asks for a password before its content can be read.
enum class DocumentAccess { unreadable, locked, open };
DocumentAccess documentAccess(const QUrl &url);

// The number of pages of a PDF that opens without a password; none when it does not open or is locked.
std::optional<int> pageCount(const QUrl &url);

// Why a PDF must not be rewritten: signedPDF when a form field of type "Sig" (type inherited
// through "Kids", at most 32 levels deep) carries a value; else pdfAttachments when the catalog's
// embedded-files tree is not empty or a page has a "FileAttachment" annotation; else none. Also
// none for a document that does not open, is locked or has no catalog. Reads dictionaries only.
std::optional<SkipReason> preflight(const QUrl &url);

} // namespace Tamble::PDFPipeline
