/*
 * Checks what two PDFPipeline functions tell about a document, using fixture files. The preflight
 * gives a skip reason for signatures and attachments and no value otherwise, which includes
 * documents that cannot be opened. The access check tells those apart as open, locked or
 * unreadable. An empty preflight answer is therefore no sign that a document can be read.
 */
#include "pipelines/pdf/pdf_pipeline.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Tamble;
using PDFPipeline::DocumentAccess;

namespace {

QUrl fixture(const char *name)
{
    return QUrl::fromLocalFile(Testing::fixturePath(QStringLiteral("pdf/") + QString::fromUtf8(name)));
}

} // namespace

TEST(PDFPreflight, TellsSignedDocumentsAndAttachments)
{
    struct Case { const char *file; std::optional<SkipReason> expected; };
    // The pair at depths 32 and 33 holds the limit of the field walk from both sides, so moving it
    // either way fails one of them.
    const Case cases[] = {
        {"plain.pdf", std::nullopt},
        {"signed.pdf", SkipReason::signedPDF()}, // signed kid, field type from its parent
        {"unsigned-field.pdf", std::nullopt},    // a signature field without a value
        {"signed-depth-32.pdf", SkipReason::signedPDF()},
        {"signed-depth-33.pdf", std::nullopt}, // deeper than the walk looks
        {"embedded-file.pdf", SkipReason::pdfAttachments()},
        {"empty-embedded-files.pdf", std::nullopt},
        {"attachment-annotation.pdf", SkipReason::pdfAttachments()}, // on the last page
        {"owner-password-only.pdf", std::nullopt},
        {"locked.pdf", std::nullopt},  // a locked document tells nothing
        {"damaged.pdf", std::nullopt}, // nor does one that does not open
        {"no-such.pdf", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PDFPipeline::preflight(fixture(c.file)), c.expected) << c.file;
}

TEST(PDFPreflight, DocumentAccessTellsLockedFromUnreadable)
{
    EXPECT_EQ(PDFPipeline::documentAccess(fixture("plain.pdf")), DocumentAccess::open);
    EXPECT_EQ(PDFPipeline::documentAccess(fixture("owner-password-only.pdf")), DocumentAccess::open);
    EXPECT_EQ(PDFPipeline::documentAccess(fixture("locked.pdf")), DocumentAccess::locked);
    EXPECT_EQ(PDFPipeline::documentAccess(fixture("damaged.pdf")), DocumentAccess::unreadable);
    EXPECT_EQ(PDFPipeline::documentAccess(fixture("no-such.pdf")), DocumentAccess::unreadable);
    // A file that exists but is no PDF gets the same answer as a damaged or missing one.
    EXPECT_EQ(PDFPipeline::documentAccess(QUrl::fromLocalFile(Testing::fixturePath(QStringLiteral("intake/notes.txt")))),
              DocumentAccess::unreadable);
}
