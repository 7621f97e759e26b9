/*
 * Takes one preview through a row of files and checks its load counter, loading state and picture.
 * Loading ends some time after setUrl returns, so the test waits for it before judging the result.
 */
#include "mainwindow/quick_look_preview.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Tamble;

TEST(QuickLookPreview, ShowsAFileWholeReplacesItOnAnotherUrlAndNotOnTheSame)
{
    QuickLookPreview preview;
    preview.setSize(QSizeF(300, 200));
    const QUrl photo = QUrl::fromLocalFile(Testing::fixturePath(QStringLiteral("intake/photo.jpg")));
    preview.setUrl(photo);
    // Read before any waiting: the load is counted as the URL is set, not when the picture
    // arrives.
    EXPECT_EQ(preview.loads(), 1);
    ASSERT_TRUE(Testing::waitUntil([&] { return !preview.isLoading(); }));
    EXPECT_TRUE(preview.hasImage());

    preview.setUrl(photo);
    EXPECT_EQ(preview.loads(), 1) << "the same file is not loaded again";
    EXPECT_TRUE(preview.hasImage());

    const QUrl heic = QUrl::fromLocalFile(Testing::fixturePath(QStringLiteral("intake/photo.heic")));
    preview.setUrl(heic);
    EXPECT_EQ(preview.loads(), 2);
    EXPECT_FALSE(preview.hasImage()) << "the old picture goes at once";
    ASSERT_TRUE(Testing::waitUntil([&] { return !preview.isLoading(); }));

    // A missing file is still the preview's file; it shows nothing.
    const QUrl missing = QUrl::fromLocalFile(Testing::fixturePath(QStringLiteral("intake/missing.png")));
    preview.setUrl(missing);
    EXPECT_EQ(preview.url(), missing);
    // A load that fails must end the loading state too, or this wait would run out.
    ASSERT_TRUE(Testing::waitUntil([&] { return !preview.isLoading(); }));
    EXPECT_FALSE(preview.hasImage());
}
