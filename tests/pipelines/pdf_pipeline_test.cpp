// Rendering, rewriting and merging PDFs, checked with qpdf's own reading and poppler's drawing.
#include "media-part/pdf/pdf_document.h"
#include "pipelines/pdf/pdf_pipeline.h"
#include "support/engine_jobs.h"
#include "support/test_support.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <poppler/qt6/poppler-qt6.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

using namespace Tamble;
using namespace Tamble::Testing;

namespace {

QString fixture(const char *name)
{
    return fixturePath(QStringLiteral("pdf/") + QString::fromUtf8(name));
}

// qpdf's structural check passes (exit 0: no errors, no warnings).
bool qpdfChecks(const QString &path)
{
    // A tool that does not start or runs past 60 seconds fails waitForFinished, so a missing qpdf
    // on the test machine reads as a failed check, not as a skipped one.
    QProcess check;
    check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    return check.waitForFinished(60000) && check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0;
}

// Writes a PDF of A4 pages, each showing one photo of width x height pixels across its upper half:
// odd pages as a JPEG stream, even pages as raw samples that the writer deflates.
void writeImagePDF(const QString &path, int pages, int width, int height)
{
    QPDF pdf;
    pdf.emptyPDF();
    QTemporaryDir dir;
    for (int i = 0; i < pages; ++i) {
        const QString jpeg = dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        writePhotoJPEG(jpeg, width, height, i + 1);
        std::string data;
        QPDFObjectHandle filter = QPDFObjectHandle::newNull();
        if (i % 2 == 0) {
            data = readFile(jpeg).toStdString();
            filter = QPDFObjectHandle::newName("/DCTDecode");
        } else {
            const QImage rgb = QImage(jpeg).convertToFormat(QImage::Format_RGB888);
            // QImage pads each row to a multiple of four bytes, which PDF samples must not
            // contain. A row 1601 pixels wide holds 4803 bytes of colour in a 4804-byte line, so
            // just width * 3 bytes of each row are copied.
            for (int y = 0; y < rgb.height(); ++y)
                data.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), size_t(rgb.width()) * 3);
        }
        QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf, data);
        QPDFObjectHandle dict = image.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        // Without a /Filter the stream counts as plain samples; a /Filter on the raw branch would
        // make readers try to decode them.
        if (!filter.isNull())
            dict.replaceKey("/Filter", filter);
        QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>");
        QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
        resources.getKey("/XObject").replaceKey("/Im0", image);
        page.replaceKey("/Resources", resources);
        // An image fills the unit square, so the matrix stretches it to 595 x 446 points with its
        // lower edge at 396. 396 + 446 = 842 reaches the top of the page, and 595 : 446 is close
        // to 4 : 3, the shape of the photos the tests ask for.
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "q 595 0 0 446 0 396 cm /Im0 Do Q"));
        // The false appends the page at the end; true would put it in front and reverse the page
        // order.
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    QPDFWriter writer(pdf, QFile::encodeName(path).constData());
    writer.write();
}

// Reads a written PDF back through qpdf, for tests to compare pages, outline and information. The
// handles it gives out belong to its QPDF, so it must outlive them. A file that qpdf cannot open
// throws out of the constructor.
struct Opened
{
    std::unique_ptr<QPDF> pdf = std::make_unique<QPDF>();
    explicit Opened(const QString &path) { pdf->processFile(QFile::encodeName(path).constData()); }
    std::vector<QPDFPageObjectHelper> pages() { return QPDFPageDocumentHelper(*pdf).getAllPages(); }
    // The 0-based page index of a page object, -1 when it is no page of the document.
    int indexOf(QPDFObjectHandle page)
    {
        const auto all = pages();
        for (size_t i = 0; i < all.size(); ++i) {
            // Two handles can stand for the same page, so identity is the object number and
            // generation. These hold within one file only: a rewrite may renumber, which is why
            // the tests compare page positions.
            if (all[i].getObjectHandle().getObjGen() == page.getObjGen())
                return int(i);
        }
        return -1;
    }
    std::string info(const char *key)
    {
        QPDFObjectHandle info = pdf->getTrailer().getKey("/Info");
        // A missing /Info, a missing key and a value that is not a string all give an empty
        // string, so an empty result does not tell which of them it was.
        return info.isDictionary() && info.getKey(key).isString() ? info.getKey(key).getUTF8Value() : std::string();
    }
    // Every outline item as "title>page", depth first, nested ones indented.
    std::vector<std::string> outline()
    {
        std::vector<std::string> items;
        QPDFOutlineDocumentHelper helper(*pdf);
        // A lambda cannot call itself by name, so it is held in a std::function that it captures
        // by reference. Each level adds one space: a child of "End>3" that leads to page 2 becomes
        // " Inside>2". An item whose target is no page gets -1 + 1 and shows as ">0".
        std::function<void(std::vector<QPDFOutlineObjectHelper>, std::string)> walk = [&](auto list, std::string indent) {
            for (QPDFOutlineObjectHelper &item : list) {
                items.push_back(indent + item.getTitle() + ">" + std::to_string(indexOf(item.getDestPage()) + 1));
                walk(item.getKids(), indent + " ");
            }
        };
        walk(helper.getTopLevelOutlines(), "");
        return items;
    }
};

std::vector<QString> labelsOf(const QString &path)
{
    std::vector<QString> labels;
    const auto document = Poppler::Document::load(path);
    // The null check in the loop condition makes a document that does not load give an empty list,
    // which then fails the caller's comparison instead of crashing the test.
    for (int i = 0; document && i < document->numPages(); ++i)
        labels.push_back(document->page(i)->label());
    return labels;
}

// Together with isWhite this leaves channel values from 40 to 215 as neither, so a pixel blended
// at an edge passes neither test. The tests therefore sample well inside a shape.
bool isBlack(QRgb pixel)
{
    return qRed(pixel) < 40 && qGreen(pixel) < 40 && qBlue(pixel) < 40;
}

bool isWhite(QRgb pixel)
{
    return qRed(pixel) > 215 && qGreen(pixel) > 215 && qBlue(pixel) > 215;
}

// A copy of `source` under RC4 encryption with an empty user password, its key length stated as
// `length` (three characters, for the offsets to stay right).
void writeEncryptedPDF(const QString &source, const QString &path, const char *length)
{
    QPDF pdf;
    pdf.processFile(QFile::encodeName(source).constData());
    QPDFWriter writer(pdf, QFile::encodeName(path).constData());
    // Without object streams the dictionaries stand in the file as plain bytes, which the text
    // replacement below relies on.
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.setR3EncryptionParametersInsecure("", "owner", true, true, true, true, true, true, qpdf_r3p_full);
    writer.write();
    QByteArray bytes = readFile(path);
    // The replacement must hit the encryption dictionary and nothing else, so its text has to
    // occur exactly once. A failure here returns from this helper alone; the calling test records
    // it and goes on with the unedited file.
    ASSERT_EQ(bytes.count("/Length 128 /O"), 1);
    // "128" gives way to another three characters, such as "13 " with its space, so no later byte
    // moves and the cross-reference offsets still fit.
    bytes.replace("/Length 128 /O", QByteArray("/Length ") + length + " /O");
    writeFile(path, bytes);
}

// The disk under a PDF write: counts the bytes and the calls, and once `room` bytes are written
// refuses the rest as a full disk does, with a short write first when a call straddles the limit.
struct FullDisk
{
    // The replacement is a static function with no object to carry state, so limit, count and
    // starts are static too. They outlast a run, and reset must come before each one.
    static inline qint64 room = -1; // no limit
    static inline qint64 written = 0;
    // The number of bytes already written when each call began. Refused calls are recorded as
    // well, so the list is a clean map of the write only after a run without a limit.
    static inline std::vector<qint64> callStarts;

    static void reset(qint64 limit)
    {
        room = limit;
        written = 0;
        callStarts.clear();
    }
    static ssize_t write(int fd, const void *data, size_t length)
    {
        callStarts.push_back(written);
        size_t allowed = length;
        if (room >= 0) {
            // A full disk answers with ENOSPC on the call after the last byte that fitted. With
            // room 0 the very first call is refused.
            if (written >= room) {
                errno = ENOSPC;
                return -1;
            }
            // With room for 100 bytes, 60 written and 80 asked for, 40 are allowed and the caller
            // sees a short write. Its next call finds no room and fails.
            allowed = size_t(std::min<qint64>(qint64(length), room - written));
        }
        const ssize_t done = ::write(fd, data, allowed);
        // A real error returns -1 and must not lower the count; it goes back to the caller with
        // the errno of the system call.
        if (done > 0)
            written += done;
        return done;
    }
};

// GoogleTest builds a new fixture object for each test, so each has a directory of its own,
// deleted with its contents at the end. Fixed names such as out.pdf cannot clash between tests.
class PDFFiles : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

} // namespace

TEST(PDFProfiles, NamedProfilesAndTheirFilters)
{
    EXPECT_EQ(PDFPipeline::profileKey({96, 0.5, 1600, false}), QStringLiteral("pdf.profile.screen"));
    EXPECT_EQ(PDFPipeline::profileKey({144, 0.7, 2400, false}), QStringLiteral("pdf.profile.email"));
    EXPECT_EQ(PDFPipeline::profileKey({200, 0.85, 3200, false}), QStringLiteral("pdf.profile.print"));
    EXPECT_EQ(PDFPipeline::profileKey({300, 0.95, 0, false}), QStringLiteral("pdf.profile.archive"));
    // A name needs all four values to match. Turning to gray or moving the quality from 0.7 to
    // 0.71 is enough to lose it.
    EXPECT_EQ(PDFPipeline::profileKey({144, 0.7, 2400, true}), std::nullopt);
    EXPECT_EQ(PDFPipeline::profileKey({144, 0.71, 2400, false}), std::nullopt);

    // A size cap of 0 is accepted, as the archive profile uses it. A resolution of 0, a quality
    // above 1 and a negative cap each give no filter at all, where a nearby valid value might have
    // been expected.
    EXPECT_EQ(PDFPipeline::compressionFilter({96, 0.5, 0, true}), (PDFPipeline::CompressionFilter{96, 0.5, 0, true}));
    EXPECT_EQ(PDFPipeline::compressionFilter({0, 0.5, 1600, false}), std::nullopt);
    EXPECT_EQ(PDFPipeline::compressionFilter({96, 1.5, 1600, false}), std::nullopt);
    EXPECT_EQ(PDFPipeline::compressionFilter({96, 0.5, -1, false}), std::nullopt);
}

TEST(PDFRendering, PagesRenderAt150PixelsPerInchUprightAndCapped)
{
    using R = PDFPipeline::PageRenderer;
    // Points are 72 to the inch: 595 * 150 / 72 = 1239.6 and 842 * 150 / 72 = 1754.2, both rounded
    // to the nearest pixel.
    EXPECT_EQ(R::renderedSize({595, 842}, std::nullopt), QSize(1240, 1754));
    // The cap applies to the longer side, and the other follows in proportion: 595 * 1000 / 842 =
    // 706.7, so 707.
    EXPECT_EQ(R::renderedSize({595, 842}, 1000), QSize(707, 1000));
    // A Letter page needs 1650 pixels on its longer side, below the cap of 2000. The cap limits
    // and does not enlarge.
    EXPECT_EQ(R::renderedSize({612, 792}, 2000), QSize(1275, 1650));
    // 0.1 points come to 0.2 pixels, which would round to an empty image; each side is kept to at
    // least one pixel.
    EXPECT_EQ(R::renderedSize({0.1, 0.1}, std::nullopt), QSize(1, 1));
    // 288000 points a side would be 600000 pixels a side, so the size itself is refused.
    EXPECT_EQ(R::renderedSize({14400 * 20.0, 14400 * 20.0}, std::nullopt), std::nullopt); // never allocated
    EXPECT_EQ(R::renderedSize({0, 842}, std::nullopt), std::nullopt);

    auto renderer = R::open(fixture("a4-pages.pdf"));
    ASSERT_TRUE(renderer.has_value());
    ASSERT_EQ((*renderer)->pageCount(), 2);
    // The page is stored upright with a quarter turn in /Rotate. The size reported is the one
    // after turning, so its width is the greater side.
    EXPECT_EQ((*renderer)->pageSize(1), QSizeF(842, 595));

    const auto portrait = (*renderer)->renderPage(0, std::nullopt);
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->size(), QSize(1240, 1754));
    // The black square stands in one corner only. Checking two other corners for white catches a
    // page drawn mirrored or upside down, which the size alone would not show.
    EXPECT_TRUE(isBlack(portrait->pixel(20, 20)));
    EXPECT_TRUE(isWhite(portrait->pixel(1220, 20)));
    EXPECT_TRUE(isWhite(portrait->pixel(20, 1730)));

    // Turned a quarter clockwise: landscape, and the square that was top left is now top right.
    const auto landscape = (*renderer)->renderPage(1, 1000);
    ASSERT_TRUE(landscape);
    EXPECT_EQ(landscape->size(), QSize(1000, 707));
    EXPECT_TRUE(isBlack(landscape->pixel(990, 10)));
    EXPECT_TRUE(isWhite(landscape->pixel(10, 10)));
    // Pages count from 0, so index 2 is one past the end and gives no image.
    EXPECT_FALSE((*renderer)->renderPage(2, std::nullopt));

    // Only a document that needs a password to be read counts as locked. A missing file gives the
    // same failure as a damaged one, and a password on the owner's rights alone does not hinder
    // opening.
    EXPECT_EQ(R::open(fixture("locked.pdf")).error(), PDFPipeline::Failure::locked);
    for (const char *bad : {"damaged.pdf", "truncated.pdf", "no-such.pdf"})
        EXPECT_EQ(R::open(fixture(bad)).error(), PDFPipeline::Failure::unreadable) << bad;
    EXPECT_TRUE(R::open(fixture("owner-password-only.pdf")).has_value());
}

TEST_F(PDFFiles, RewritingWithEachProfileKeepsEveryPageAndShrinksLargeImages)
{
    const QString source = path(QStringLiteral("photos.pdf"));
    writeImagePDF(source, 2, 1600, 1200);
    const qint64 sourceBytes = QFileInfo(source).size();

    for (const PDFPipeline::NamedProfile &named : PDFPipeline::namedProfiles) {
        SCOPED_TRACE(named.key);
        const QString output = path(QString::fromLatin1(named.key) + QStringLiteral(".pdf"));
        const auto bytes = PDFPipeline::rewrite(source, output, PDFPipeline::compressionFilter(named.profile),
                                                ConvertRecipe::Metadata::keepAll);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, QFileInfo(output).size());
        EXPECT_TRUE(qpdfChecks(output));
        EXPECT_EQ(PDFPipeline::pageCount(QUrl::fromLocalFile(output)), 2);
        // An image never grows; below the archive profile the photos shrink well.
        EXPECT_LE(*bytes, sourceBytes);
        // A cap of 0 marks the archive profile, for which only "no larger than the source" is
        // required. The others must come below three quarters of the source.
        if (named.profile.imageSizeMax > 0) {
            EXPECT_LT(*bytes, sourceBytes * 3 / 4) << *bytes << " of " << sourceBytes;
        }
        // Every page still draws its photo: not white in the upper half.
        auto renderer = PDFPipeline::PageRenderer::open(output);
        ASSERT_TRUE(renderer.has_value());
        // Index 1 is the page that began as raw samples. The photo covers the upper 446 of 842
        // points, so a quarter of the way down lies well inside it.
        const auto page = (*renderer)->renderPage(1, 300);
        ASSERT_TRUE(page);
        EXPECT_FALSE(isWhite(page->pixel(page->width() / 2, page->height() / 4)));
    }

    // Screen: images are capped by the page at 96 per inch (A4 is 11.7 in tall, 8.26 in wide).
    Opened screen(path(QStringLiteral("pdf.profile.screen.pdf")));
    for (QPDFPageObjectHelper &page : screen.pages()) {
        QPDFObjectHandle image = page.getImages().at("/Im0");
        // 842 points are 11.69 inches, and at 96 per inch that is 1122.7 pixels, rounded to 1123.
        // The source photos are 1600 wide, so an image left alone fails here.
        EXPECT_LE(image.getDict().getKey("/Width").getIntValue(), 1123);
        // This holds for both pages, so the raw samples of the second have become a JPEG too.
        EXPECT_TRUE(image.getDict().getKey("/Filter").isNameAndEquals("/DCTDecode"));
    }

    // Gray: the images turn to one channel.
    const QString gray = path(QStringLiteral("gray.pdf"));
    ASSERT_TRUE(PDFPipeline::rewrite(source, gray, PDFPipeline::CompressionFilter{144, 0.7, 2400, true},
                                     ConvertRecipe::Metadata::keepAll));
    Opened grayed(gray);
    for (QPDFPageObjectHelper &page : grayed.pages())
        EXPECT_TRUE(page.getImages().at("/Im0").getDict().getKey("/ColorSpace").isNameAndEquals("/DeviceGray"));
}

TEST_F(PDFFiles, RewritingKeepsStructureAndStripsInformationOnlyWhenAsked)
{
    const QString kept = path(QStringLiteral("kept.pdf"));
    ASSERT_TRUE(PDFPipeline::rewrite(fixture("structure.pdf"), kept, PDFPipeline::compressionFilter(PDFPipeline::defaultProfile),
                                     ConvertRecipe::Metadata::stripLocation));
    EXPECT_TRUE(qpdfChecks(kept));
    Opened k(kept);
    EXPECT_EQ(k.info("/Title"), "Annual report");
    EXPECT_EQ(k.info("/Author"), "Tamble");
    EXPECT_EQ(k.outline(), (std::vector<std::string>{"Start>1", "End>3", " Inside>2"}));
    auto links = k.pages()[0].getAnnotations("/Link");
    ASSERT_EQ(links.size(), 1u);
    // The first item of a /Dest array is the page object itself. Index 2 shows that the link still
    // leads to the third page of the new file and not to a stray copy.
    EXPECT_EQ(k.indexOf(links[0].getObjectHandle().getKey("/Dest").getArrayItem(0)), 2);
    EXPECT_EQ(labelsOf(kept), (std::vector<QString>{QStringLiteral("i"), QStringLiteral("ii"), QStringLiteral("1")}));

    const QString stripped = path(QStringLiteral("stripped.pdf"));
    // No filter means that images are not recompressed; the information is stripped all the same.
    // The outline belongs to the document's structure and has to survive.
    ASSERT_TRUE(PDFPipeline::rewrite(fixture("structure.pdf"), stripped, std::nullopt, ConvertRecipe::Metadata::stripAll));
    Opened s(stripped);
    for (const char *key : {"/Title", "/Author", "/Producer"})
        EXPECT_EQ(s.info(key), "") << key;
    EXPECT_EQ(s.outline().size(), 3u);
}

TEST_F(PDFFiles, RewriteFailuresLeaveNoFile)
{
    struct Case { const char *file; PDFPipeline::Failure failure; };
    const Case cases[] = {
        {"truncated.pdf", PDFPipeline::Failure::unreadable},
        {"damaged.pdf", PDFPipeline::Failure::unreadable},
        {"locked.pdf", PDFPipeline::Failure::locked},
    };
    for (const Case &c : cases) {
        const QString output = path(QStringLiteral("out.pdf"));
        EXPECT_EQ(PDFPipeline::rewrite(fixture(c.file), output, std::nullopt, ConvertRecipe::Metadata::keepAll).error(),
                  c.failure)
            << c.file;
        // The same output name serves each case, so a file left by one would also show up in the
        // next.
        EXPECT_FALSE(QFileInfo::exists(output)) << c.file;
    }
    // An encryption key length the document's version cannot have is read by guessing, but a copy
    // that keeps the encryption would be unreadable: the document is damaged. A valid one is kept.
    for (const char *length : {"13 ", "999", "128"}) {
        const QString encrypted = path(QStringLiteral("encrypted.pdf"));
        writeEncryptedPDF(fixture("plain.pdf"), encrypted, length);
        const QString output = path(QStringLiteral("out.pdf"));
        const auto written = PDFPipeline::rewrite(encrypted, output, std::nullopt, ConvertRecipe::Metadata::keepAll);
        // The valid length is the control: it shows that the other two fail because of the length
        // and not because the file is encrypted or was edited.
        if (QByteArray(length) == "128") {
            ASSERT_TRUE(written.has_value());
            EXPECT_EQ(PDFPipeline::pageCount(QUrl::fromLocalFile(output)), 1);
            EXPECT_TRUE(qpdfChecks(output));
            QFile::remove(output);
        } else {
            EXPECT_EQ(written.error(), PDFPipeline::Failure::unreadable) << length;
            EXPECT_FALSE(QFileInfo::exists(output)) << length;
        }
    }

    // The directory "missing" is never created, so the output cannot be opened. The source is
    // sound, which leaves the destination as the only cause.
    const QString unwritable = path(QStringLiteral("missing/out.pdf"));
    EXPECT_EQ(PDFPipeline::rewrite(fixture("plain.pdf"), unwritable, std::nullopt, ConvertRecipe::Metadata::keepAll).error(),
              PDFPipeline::Failure::unwritable);

    std::stop_source stop;
    // The stop is requested before the call, so the result does not depend on timing.
    stop.request_stop();
    const QString stopped = path(QStringLiteral("stopped.pdf"));
    EXPECT_EQ(PDFPipeline::rewrite(fixture("structure.pdf"), stopped, std::nullopt, ConvertRecipe::Metadata::keepAll,
                                   stop.get_token())
                  .error(),
              PDFPipeline::Failure::cancelled);
    EXPECT_FALSE(QFileInfo::exists(stopped));
}

// The disk fills at any point of a document's write: at the start of each call that hands bytes to
// the system and in the middle of its bytes. Each time the document fails as "disk full" with
// nothing left behind, the process goes on, and the next document, with room again, is written whole.
TEST_F(PDFFiles, AFullDiskAtAnyPointOfAWriteFailsThatDocumentAlone)
{
    const QString photos = path(QStringLiteral("photos.pdf"));
    writeImagePDF(photos, 6, 1200, 900);
    struct Operation
    {
        const char *what;
        std::function<PDFPipeline::Result<qint64>(const QString &)> write;
    };
    const Operation operations[] = {
        {"rewrite",
         [&](const QString &output) {
             return PDFPipeline::rewrite(photos, output, std::nullopt, ConvertRecipe::Metadata::keepAll);
         }},
        {"merge",
         [&](const QString &output) -> PDFPipeline::Result<qint64> {
             const auto merged = PDFPipeline::mergeIntoOnePDF({QUrl::fromLocalFile(photos), QUrl::fromLocalFile(photos)},
                                                              output, std::nullopt, {});
             if (!merged)
                 return std::unexpected(merged.error());
             return merged->bytes;
         }},
    };
    // Its destructor also runs when an ASSERT leaves the test early. Otherwise the replaced write
    // call would stay in force for later tests in the same process.
    struct Restore
    {
        ~Restore() { PDFPipeline::Detail::setWriteCall(nullptr); }
    } restore;
    PDFPipeline::Detail::setWriteCall(&FullDisk::write);

    for (const Operation &operation : operations) {
        SCOPED_TRACE(operation.what);
        const QString output = path(QStringLiteral("out.pdf"));
        // A run without a limit measures the write first: its total size and where each call
        // starts. The points of failure below are derived from these.
        FullDisk::reset(-1);
        ASSERT_TRUE(operation.write(output).has_value());
        const qint64 total = FullDisk::written;
        const std::vector<qint64> starts = FullDisk::callStarts;
        ASSERT_GE(starts.size(), 3u) << "the document no longer takes several writes";
        // Equal sizes show that every byte of the file passed through the replaced call, so a
        // limit counted there can stop the write anywhere.
        ASSERT_EQ(total, QFileInfo(output).size());
        ASSERT_TRUE(QFile::remove(output));

        std::vector<qint64> points;
        // Room equal to a call's start refuses that call outright; room up to its middle gives a
        // short write first. Calls starting at 0 and 4096 in a file of 5000 bytes give 0, 2048,
        // 4096 and 4548, and the line after the loop adds 4999, where only the last byte does not
        // fit.
        for (size_t i = 0; i < starts.size(); ++i) {
            const qint64 end = i + 1 < starts.size() ? starts[i + 1] : total;
            points.push_back(starts[i]);
            points.push_back((starts[i] + end) / 2);
        }
        points.push_back(total - 1);
        for (const qint64 room : points) {
            FullDisk::reset(room);
            const auto written = operation.write(output);
            ASSERT_FALSE(written.has_value()) << "room for " << room << " of " << total << " bytes";
            EXPECT_EQ(written.error(), PDFPipeline::Failure::diskFull) << "room for " << room;
            // The whole directory is listed, hidden files included, so a temporary file under
            // another name is caught as well as a partial out.pdf.
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("photos.pdf")})
                << "room for " << room;
        }

        FullDisk::reset(-1);
        const auto again = operation.write(output);
        ASSERT_TRUE(again.has_value());
        // The same length as the first run shows that the failures left no state behind that
        // changes a later write.
        EXPECT_EQ(*again, total);
        EXPECT_TRUE(qpdfChecks(output));
        QFile::remove(output);
    }
}

TEST_F(PDFFiles, MergingKeepsPagesInOrderWithTheirLinksOutlinesAndLabels)
{
    // 600 x 300 pixels stated at 300 per inch: a page of 144 x 72 points.
    QImage picture(600, 300, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // Qt states resolution in dots per metre: 300 / 0.0254 = 11811. Two inches by one then make
    // the page of 144 x 72 points.
    picture.setDotsPerMeterX(11811);
    picture.setDotsPerMeterY(11811);
    const QString image = path(QStringLiteral("picture.jpg"));
    ASSERT_TRUE(picture.save(image));
    const QString broken = path(QStringLiteral("broken.png"));
    writeFile(broken, "not an image");

    // Usable inputs stand between unusable ones. Their pages are 3 from structure.pdf, 1 from
    // plain.pdf, 1 from the picture and 2 from a4-pages.pdf, 7 in all, at indexes 0 to 2, 3, 4,
    // and 5 to 6.
    const QList<QUrl> inputs = {QUrl::fromLocalFile(fixture("structure.pdf")), QUrl::fromLocalFile(fixture("locked.pdf")),
                                QUrl::fromLocalFile(fixture("plain.pdf")),     QUrl::fromLocalFile(image),
                                QUrl::fromLocalFile(broken),                   QUrl::fromLocalFile(fixture("truncated.pdf")),
                                QUrl::fromLocalFile(fixture("a4-pages.pdf"))};
    const QString merged = path(QStringLiteral("merged.pdf"));
    std::vector<QUrl> asked;
    const auto result = PDFPipeline::mergeIntoOnePDF(inputs, merged, std::nullopt, [&](const QUrl &url) {
        asked.push_back(url);
        return std::optional<int>();
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->pages, 7);
    EXPECT_EQ(result->bytes, QFileInfo(merged).size());
    // Unusable inputs do not fail the merge; they are reported in input order. The callback is
    // asked about the two image files only, the broken one included, and not about PDFs.
    EXPECT_EQ(result->skipped, (QList<QUrl>{inputs[1], inputs[4], inputs[5]}));
    EXPECT_EQ(asked, (std::vector<QUrl>{inputs[3], inputs[4]}));
    EXPECT_TRUE(qpdfChecks(merged));

    Opened m(merged);
    auto pages = m.pages();
    ASSERT_EQ(pages.size(), 7u);
    const auto box = [](QPDFPageObjectHelper &page) {
        const auto r = page.getMediaBox().getArrayAsRectangle();
        return QSizeF(r.urx - r.llx, r.ury - r.lly);
    };
    EXPECT_EQ(box(pages[0]), QSizeF(200, 100));
    EXPECT_EQ(box(pages[3]), QSizeF(200, 100));
    EXPECT_EQ(box(pages[4]), QSizeF(144, 72));
    EXPECT_EQ(box(pages[6]), QSizeF(595, 842));
    // The turn stays a /Rotate entry beside the upright media box, and is not worked into the
    // page's size.
    EXPECT_EQ(pages[6].getObjectHandle().getKey("/Rotate").getIntValue(), 90);
    EXPECT_EQ(m.outline(), (std::vector<std::string>{"Start>1", "End>3", " Inside>2"}));
    auto links = pages[0].getAnnotations("/Link");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(m.indexOf(links[0].getObjectHandle().getKey("/Dest").getArrayItem(0)), 2);
    const std::vector<QString> labels = labelsOf(merged);
    ASSERT_EQ(labels.size(), 7u);
    EXPECT_EQ(labels[0], QStringLiteral("i"));
    EXPECT_EQ(labels[1], QStringLiteral("ii"));
    EXPECT_EQ(labels[2], QStringLiteral("1"));
    EXPECT_EQ(labels[3], QStringLiteral("4")); // unlabelled pages are numbered by their place
    EXPECT_EQ(labels[4], QStringLiteral("5"));
    // Text of the first document's pages survives in order.
    const auto document = Poppler::Document::load(merged);
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->page(1)->text(QRectF()).contains(QStringLiteral("Page 2")));
    EXPECT_TRUE(document->page(3)->text(QRectF()).contains(QStringLiteral("Tamble")));
    // At 72 per inch one pixel is one point, so the picture's page is 144 x 72 pixels and (70, 30)
    // lies near its middle. JPEG does not keep pure blue exactly, hence the ranges.
    const QImage drawn = document->page(4)->renderToImage(72, 72);
    const QColor blue = drawn.pixelColor(70, 30);
    EXPECT_TRUE(blue.blue() > 200 && blue.red() < 60 && blue.green() < 60) << blue.name().toStdString();
}

TEST_F(PDFFiles, MergeWithAProfileRecompressesAndWithNothingUsableFails)
{
    const QString photos = path(QStringLiteral("photos.pdf"));
    writeImagePDF(photos, 2, 1600, 1200);
    const QString merged = path(QStringLiteral("merged.pdf"));
    const auto result = PDFPipeline::mergeIntoOnePDF({QUrl::fromLocalFile(photos), QUrl::fromLocalFile(photos)}, merged,
                                                     PDFProfile{96, 0.5, 1600, false}, {});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->pages, 4);
    // Four recompressed pages must take less than the two original ones, so the profile has to
    // reach the images of both inputs.
    EXPECT_LT(result->bytes, QFileInfo(photos).size());
    EXPECT_TRUE(qpdfChecks(merged));

    const QString none = path(QStringLiteral("none.pdf"));
    // A single locked input is skipped like the others in a merge, so the failure is "unreadable"
    // for want of any page, not "locked". An empty list ends the same way, and neither leaves a
    // file.
    EXPECT_EQ(PDFPipeline::mergeIntoOnePDF({QUrl::fromLocalFile(fixture("locked.pdf"))}, none, std::nullopt, {}).error(),
              PDFPipeline::Failure::unreadable);
    EXPECT_EQ(PDFPipeline::mergeIntoOnePDF({}, none, std::nullopt, {}).error(), PDFPipeline::Failure::unreadable);
    EXPECT_FALSE(QFileInfo::exists(none));
}
