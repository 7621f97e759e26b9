// The media part as the program loads it: found beside the program's parts (the built one for a
// program in the build folder), and refused, with its path and the reason, when it cannot be used.
#include "pipelines/media_part.h"
#include "support/test_support.h"

using namespace Tamble;
using namespace Tamble::Testing;

TEST(MediaPart, TheBuiltPartsAnswerThroughTheirTablesEachForItsOwnLibraries)
{
    const auto media = MediaPart::load();
    ASSERT_TRUE(media) << media.error().toStdString();
    EXPECT_EQ((*media)->version, MediaPart::kVersion);
    EXPECT_TRUE((*media)->hasDemuxer("mov"));
    // The media part holds no PDF call: those come from the PDF part alone.
    EXPECT_EQ((*media)->pageCount, nullptr);
    EXPECT_EQ((*media)->openPageRenderer, nullptr);
    EXPECT_EQ(MediaPart::load(), media) << "loaded once";

    const auto loaded = MediaPart::loadPDF();
    ASSERT_TRUE(loaded) << loaded.error().toStdString();
    EXPECT_EQ((*loaded)->version, MediaPart::kVersion);
    EXPECT_EQ((*loaded)->probe, nullptr);
    EXPECT_EQ((*loaded)->transcode, nullptr);
    const QString pdf = fixturePath(QStringLiteral("pdf/a4-pages.pdf"));
    EXPECT_EQ((*loaded)->pageCount(QUrl::fromLocalFile(pdf)), 2);
    // A renderer made in the part is used and destroyed by the program.
    auto renderer = (*loaded)->openPageRenderer(pdf);
    ASSERT_TRUE(renderer);
    EXPECT_EQ((*renderer)->pageSize(1), QSizeF(842, 595));
    const auto page = (*renderer)->renderPage(0, 100);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->size(), QSize(71, 100));
    EXPECT_EQ(MediaPart::loadPDF(), loaded) << "loaded once";
}

TEST(MediaPart, APartThatCannotBeUsedIsRefusedNamingItsFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString missing = folder.filePath(QStringLiteral("tamble-media.so"));
    const QString notALibrary = folder.filePath(QStringLiteral("text.so"));
    Testing::writeFile(notALibrary, "not a shared object\n");
    struct Case
    {
        QString path;
        QString says;
    };
    const Case cases[] = {
        {missing, QStringLiteral("No such file")},
        {notALibrary, QStringLiteral("cannot load the media part")},
        // A library that is no part: it has no entry.
        {QStringLiteral("libz.so.1"), QStringLiteral("is no media part of this program")},
        {QStringLiteral(TAMBLE_STALE_MEDIA_PART), QStringLiteral("of another build of the program (table version %1, "
                                                                "this program needs %2)")
                                                      .arg(MediaPart::kVersion + 1)
                                                      .arg(MediaPart::kVersion)},
    };
    for (const Case &c : cases) {
        const auto loaded = MediaPart::loadFrom(c.path);
        ASSERT_FALSE(loaded) << c.path.toStdString();
        EXPECT_TRUE(loaded.error().contains(c.path)) << loaded.error().toStdString();
        EXPECT_TRUE(loaded.error().contains(c.says)) << loaded.error().toStdString();
    }
}
