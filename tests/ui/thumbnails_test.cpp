#include "quick_harness.h"
#include "pipelines/isolated_render.h"
#include "platform/file_name.h"
#include "support/test_support.h"
#include "ui/file_type_icon.h"
#include "ui/palette.h"
#include "ui/shared_textures.h"
#include "ui/symbol_glyph.h"
#include "ui/thumbnails.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <vector>

using namespace Tamble;
using Tamble::Testing::fixturePath;
using Tamble::Testing::waitUntil;

namespace {

QUrl url(int n)
{
    return QUrl::fromLocalFile(QStringLiteral("/photos/%1.jpg").arg(n));
}

QImage pixel()
{
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

class ThumbnailCacheTest : public ::testing::Test
{
protected:
    void SetUp() override { ThumbnailCache::clear(); }
    void TearDown() override { ThumbnailCache::clear(); }
};

// A maker that holds every load until the test lets it go, and notes the order loads start in.
struct GatedMaker
{
    QMutex lock;
    std::vector<QUrl> started;
    std::map<QString, QSemaphore *> gates;
    QSemaphore gatesOpened;

    std::vector<QUrl> startedSoFar()
    {
        QMutexLocker locker(&lock);
        return started;
    }

    ThumbnailLoader::Maker maker()
    {
        return [this](const QUrl &u, InputKind, int, std::stop_token) -> std::optional<QImage> {
            QSemaphore *gate = nullptr;
            {
                QMutexLocker locker(&lock);
                started.push_back(u);
                auto &slot = gates[u.toString()];
                if (!slot)
                    slot = new QSemaphore;
                gate = slot;
            }
            gate->acquire();
            return pixel();
        };
    }

    void open(const QUrl &u)
    {
        QMutexLocker locker(&lock);
        auto &slot = gates[u.toString()];
        if (!slot)
            slot = new QSemaphore;
        slot->release();
    }

    ~GatedMaker()
    {
        for (auto &[key, gate] : gates)
            delete gate;
    }
};

} // namespace

// How many of the files 1 to 300 the cache has an image of, and how many it holds as failed.
static int cachedImages()
{
    int count = 0;
    for (int i = 1; i <= 300; ++i)
        count += ThumbnailCache::image(url(i)) ? 1 : 0;
    return count;
}

static int cachedFailures()
{
    int count = 0;
    for (int i = 1; i <= 300; ++i)
        count += ThumbnailCache::hasFailed(url(i)) ? 1 : 0;
    return count;
}

TEST_F(ThumbnailCacheTest, TheOldestStoredImageLeavesFirstAndRestoringKeepsItsPlace)
{
    for (int i = 1; i <= 256; ++i)
        ThumbnailCache::store(pixel(), url(i));
    // Replacing the image of the first URL neither grows the cache nor refreshes its place.
    QImage blue(2, 2, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    ThumbnailCache::store(blue, url(1));
    EXPECT_EQ(cachedImages(), 256);
    EXPECT_EQ(ThumbnailCache::image(url(1))->size(), QSize(2, 2));

    ThumbnailCache::store(pixel(), url(257));
    EXPECT_EQ(cachedImages(), 256);
    EXPECT_FALSE(ThumbnailCache::image(url(1)));
    EXPECT_TRUE(ThumbnailCache::image(url(2)));
    EXPECT_TRUE(ThumbnailCache::image(url(257)));

    ThumbnailCache::clear();
    EXPECT_EQ(cachedImages(), 0);
    // Emptied, the cache starts its order anew: the first file stored is the first to leave.
    for (int i = 1; i <= 257; ++i)
        ThumbnailCache::store(pixel(), url(i));
    EXPECT_FALSE(ThumbnailCache::image(url(1)));
    EXPECT_EQ(cachedImages(), 256);
}

TEST_F(ThumbnailCacheTest, FailuresAreKeptOnceAndTheOldestGoesPastTheLimit)
{
    ThumbnailCache::markFailed(url(1));
    ThumbnailCache::markFailed(url(1));
    EXPECT_EQ(cachedFailures(), 1);
    for (int i = 2; i <= 256; ++i)
        ThumbnailCache::markFailed(url(i));
    EXPECT_EQ(cachedFailures(), 256);
    // Failing again neither adds the file a second time nor moves it back in the order.
    ThumbnailCache::markFailed(url(1));
    EXPECT_EQ(cachedFailures(), 256);
    EXPECT_TRUE(ThumbnailCache::hasFailed(url(2)));
    ThumbnailCache::markFailed(url(257));
    EXPECT_EQ(cachedFailures(), 256);
    EXPECT_FALSE(ThumbnailCache::hasFailed(url(1)));
    EXPECT_TRUE(ThumbnailCache::hasFailed(url(2)));
    EXPECT_TRUE(ThumbnailCache::hasFailed(url(257)));
    ThumbnailCache::clear();
    EXPECT_EQ(cachedFailures(), 0);
}

TEST(ThumbnailTiming, VideoFrameTimeAndPixelSize)
{
    const std::pair<std::optional<double>, double> times[] = {
        {std::nullopt, 0.5}, {0.0, 0.5}, {-3.0, 0.5}, {std::nan(""), 0.5}, {0.6, 0.3}, {1.0, 0.5}, {600.0, 0.5},
    };
    for (const auto &[duration, expected] : times)
        EXPECT_DOUBLE_EQ(videoThumbnailTime(duration), expected) << duration.value_or(-1);

    EXPECT_EQ(thumbnailPixelSize(40, 2.0), 80);
    EXPECT_EQ(thumbnailPixelSize(40, std::nullopt), 80);
    EXPECT_EQ(thumbnailPixelSize(44, 1.5), 66);
    EXPECT_EQ(thumbnailPixelSize(40.7, 1.0), 40);
}

TEST(ThumbnailLoaderTest, TwoLoadsRunAtOnceAndTheRestStartInTheOrderTheyAsked)
{
    GatedMaker gated;
    ThumbnailLoader loader(gated.maker());
    QObject context;
    std::vector<int> answered;
    for (int i = 1; i <= 5; ++i)
        loader.thumbnail(url(i), InputKind::image, 80, {}, &context,
                         [&answered, i](std::optional<QImage> image) { answered.push_back(image ? i : -i); });

    ASSERT_TRUE(waitUntil([&] { return gated.startedSoFar().size() == 2; }));
    // The other three wait while both slots are taken.
    EXPECT_FALSE(waitUntil([&] { return gated.startedSoFar().size() > 2; }, 200));
    EXPECT_TRUE(answered.empty());

    // The second load ends first: its slot goes to the third asker, not to a later one.
    gated.open(url(2));
    ASSERT_TRUE(waitUntil([&] { return gated.startedSoFar().size() == 3; }));
    EXPECT_EQ(gated.startedSoFar()[2], url(3));
    EXPECT_EQ(answered, std::vector<int>{2});

    // Each freed slot goes to the next asker in line; free them one at a time, since the loads that
    // take them start on worker threads of their own.
    gated.open(url(1));
    ASSERT_TRUE(waitUntil([&] { return gated.startedSoFar().size() == 4; }));
    gated.open(url(3));
    ASSERT_TRUE(waitUntil([&] { return gated.startedSoFar().size() == 5; }));
    for (int i : {4, 5})
        gated.open(url(i));
    ASSERT_TRUE(waitUntil([&] { return answered.size() == 5; }));
    // The first two start together in either order; the rest strictly in the order they asked.
    const std::vector<QUrl> started = gated.startedSoFar();
    EXPECT_EQ((QSet<QUrl>{started[0], started[1]}), (QSet<QUrl>{url(1), url(2)}));
    EXPECT_EQ((std::vector<QUrl>(started.begin() + 2, started.end())), (std::vector<QUrl>{url(3), url(4), url(5)}));

    // Every slot came back and no one is left waiting: two new askers start at once.
    for (int i : {6, 7})
        loader.thumbnail(url(i), InputKind::image, 80, {}, &context,
                         [&answered, i](std::optional<QImage> image) { answered.push_back(image ? i : -i); });
    ASSERT_TRUE(waitUntil([&] { return gated.startedSoFar().size() == 7; }));
    EXPECT_EQ((QSet<QUrl>{gated.startedSoFar()[5], gated.startedSoFar()[6]}), (QSet<QUrl>{url(6), url(7)}));
    for (int i : {6, 7})
        gated.open(url(i));
    ASSERT_TRUE(waitUntil([&] { return answered.size() == 7; }));
}

TEST(ThumbnailLoaderTest, AHeldLoaderStartsNothingUntilLetGoThenServesInOrder)
{
    GatedMaker gated;
    ThumbnailLoader loader(gated.maker());
    QObject context;
    std::vector<int> answered;
    const auto ask = [&](int i) {
        loader.thumbnail(url(i), InputKind::image, 80, {}, &context,
                         [&answered, i](std::optional<QImage> image) { answered.push_back(image ? i : -i); });
    };
    ask(1);
    ASSERT_TRUE(waitUntil([&] { return gated.startedSoFar().size() == 1; }));
    // Held with a load under way: that one ends, and its slot goes to no one meanwhile.
    loader.setHeld(true);
    for (int i : {2, 3, 4})
        ask(i);
    gated.open(url(1));
    ASSERT_TRUE(waitUntil([&] { return answered.size() == 1; }));
    EXPECT_FALSE(waitUntil([&] { return gated.startedSoFar().size() > 1; }, 200)) << "a held loader started a load";

    // Let go: both slots are taken by the first askers in line, the last one waits for a slot.
    loader.setHeld(false);
    ASSERT_TRUE(waitUntil([&] { return gated.startedSoFar().size() == 3; }));
    EXPECT_EQ((QSet<QUrl>{gated.startedSoFar()[1], gated.startedSoFar()[2]}), (QSet<QUrl>{url(2), url(3)}));
    EXPECT_FALSE(waitUntil([&] { return gated.startedSoFar().size() > 3; }, 200));
    gated.open(url(2));
    ASSERT_TRUE(waitUntil([&] { return gated.startedSoFar().size() == 4; }));
    EXPECT_EQ(gated.startedSoFar()[3], url(4));
    for (int i : {3, 4})
        gated.open(url(i));
    ASSERT_TRUE(waitUntil([&] { return answered.size() == 4; }));
}

TEST(ThumbnailLoaderTest, AStoppedAskerGetsNoAnswerAndAWaitingOneMakesNothing)
{
    GatedMaker gated;
    ThumbnailLoader loader(gated.maker());
    QObject context;
    std::stop_source running;
    std::stop_source waiting;
    int answers = 0;
    auto count = [&answers](std::optional<QImage>) { ++answers; };
    loader.thumbnail(url(1), InputKind::image, 80, running.get_token(), &context, count);
    loader.thumbnail(url(2), InputKind::image, 80, {}, &context, count);
    loader.thumbnail(url(3), InputKind::image, 80, waiting.get_token(), &context, count);
    loader.thumbnail(url(4), InputKind::image, 80, {}, &context, count);
    ASSERT_TRUE(waitUntil([&] { return gated.startedSoFar().size() == 2; }));

    running.request_stop();
    waiting.request_stop();
    gated.open(url(1));
    // The stopped third asker passes its turn straight on to the fourth.
    ASSERT_TRUE(waitUntil([&] { return gated.startedSoFar().size() == 3; }));
    EXPECT_EQ(gated.startedSoFar()[2], url(4));
    gated.open(url(2));
    gated.open(url(4));
    ASSERT_TRUE(waitUntil([&] { return answers == 2; }));

    // The stopped loads gave their slots back: two new askers start at once. Once they too are
    // answered, the stopped askers still have had no answer.
    loader.thumbnail(url(5), InputKind::image, 80, {}, &context, count);
    loader.thumbnail(url(6), InputKind::image, 80, {}, &context, count);
    ASSERT_TRUE(waitUntil([&] { return gated.startedSoFar().size() == 5; }));
    gated.open(url(5));
    gated.open(url(6));
    ASSERT_TRUE(waitUntil([&] { return answers == 4; }));
    Testing::processEvents();
    EXPECT_EQ(answers, 4);
}

namespace {

// The program's maker, with the render helper given more time than the program gives it: a machine
// busy enough can take longer than that to start a helper and decode, and these tests are about
// what comes back, not about the limit (tests/engine/isolated_render_test.cpp holds that).
std::optional<QImage> patientThumbnail(const QUrl &url, InputKind kind, int maxPixel, std::stop_token stop)
{
    if (kind != InputKind::pdf && kind != InputKind::video)
        return makeThumbnail(url, kind, maxPixel, stop);
    return IsolatedRender::thumbnail(url, kind, maxPixel, stop,
                                     {std::chrono::minutes(2), IsolatedRender::thumbnailLimits().memoryBytes});
}

} // namespace

TEST(ThumbnailLoaderTest, ThumbnailsOfRealFilesComeBackAtTheAskedSizeOffTheMainThread)
{
    struct Case
    {
        const char *fixture;
        InputKind kind;
        int maxPixel;
        QSize size;
        bool alpha;
    };
    const Case cases[] = {
        {"engine/photo.jpg", InputKind::image, 80, QSize(80, 60), false},
        {"images/alpha.png", InputKind::image, 32, QSize(32, 24), true},
        {"pdf/plain.pdf", InputKind::pdf, 80, QSize(80, 40), false},
        {"media/h264_aac.mp4", InputKind::video, 80, QSize(80, 45), false},
        // The track asks to be turned a quarter: the picture stands upright.
        {"media/phone_portrait.mov", InputKind::video, 80, QSize(45, 80), false},
    };
    QThread *const mainThread = QThread::currentThread();
    std::vector<QThread *> makerThreads;
    QMutex lock;
    ThumbnailLoader loader([&](const QUrl &u, InputKind kind, int maxPixel, std::stop_token stop) {
        {
            QMutexLocker locker(&lock);
            makerThreads.push_back(QThread::currentThread());
        }
        return patientThumbnail(u, kind, maxPixel, stop);
    });
    QObject context;
    for (const Case &c : cases) {
        std::optional<std::optional<QImage>> answer;
        loader.thumbnail(QUrl::fromLocalFile(fixturePath(QString::fromLatin1(c.fixture))), c.kind, c.maxPixel, {},
                         &context, [&answer](std::optional<QImage> image) { answer = std::move(image); });
        // Asking returns at once; the answer comes through the event loop.
        EXPECT_FALSE(answer.has_value()) << c.fixture;
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 180000)) << c.fixture;
        ASSERT_TRUE(answer->has_value()) << c.fixture;
        const QImage &image = **answer;
        EXPECT_EQ(image.size(), c.size) << c.fixture;
        if (c.alpha) {
            EXPECT_TRUE(image.hasAlphaChannel()) << c.fixture;
            // The fixture's bottom right corner is fully transparent, its top left opaque.
            const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
            EXPECT_EQ(qAlpha(argb.pixel(argb.width() - 1, argb.height() - 1)), 0) << c.fixture;
            EXPECT_EQ(qAlpha(argb.pixel(0, 0)), 255) << c.fixture;
        }
    }
    for (QThread *thread : makerThreads)
        EXPECT_NE(thread, mainThread);
}

// Every kind's thumbnail, also the ones the render helper draws, is made of a file whose name is
// not UTF-8.
TEST(ThumbnailLoaderTest, ThumbnailsOfFilesWhoseNamesAreNotUTF8)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::tuple<const char *, InputKind, QSize> cases[] = {
        {"engine/photo.jpg", InputKind::image, QSize(80, 60)},
        {"pdf/plain.pdf", InputKind::pdf, QSize(80, 40)},
        {"media/h264_aac.mp4", InputKind::video, QSize(80, 45)},
    };
    for (const auto &[fixture, kind, size] : cases) {
        const QString source = fixturePath(QString::fromLatin1(fixture));
        const QByteArray odd = QFile::encodeName(dir.path()) + "/caf\xe9 \xff." + QFile::encodeName(QFileInfo(source).suffix());
        std::error_code error;
        std::filesystem::copy_file(QFile::encodeName(source).toStdString(), odd.toStdString(), error);
        ASSERT_FALSE(error) << fixture;
        const auto image = patientThumbnail(QUrl::fromLocalFile(FileName::decode(odd)), kind, 80, {});
        ASSERT_TRUE(image.has_value()) << fixture;
        EXPECT_EQ(image->size(), size) << fixture;
        std::filesystem::remove(odd.toStdString(), error); // Qt's own removal cannot name it
    }
}

TEST(ThumbnailLoaderTest, BrokenFilesAudioAndMissingFilesGiveNoThumbnail)
{
    const std::pair<const char *, InputKind> cases[] = {
        {"images/garbage.jpg", InputKind::image},
        {"pdf/damaged.pdf", InputKind::pdf},
        {"pdf/locked.pdf", InputKind::pdf},
        {"intake/notes.txt", InputKind::video},
        {"intake/tone.wav", InputKind::audio},
        {"media/no-such-file.mp4", InputKind::video},
    };
    for (const auto &[fixture, kind] : cases)
        EXPECT_FALSE(makeThumbnail(QUrl::fromLocalFile(fixturePath(QString::fromLatin1(fixture))), kind, 80, {}))
            << fixture;
}

TEST_F(ThumbnailCacheTest, TheViewLaysTheThumbnailOverTheIconOrRecordsTheFailure)
{
    const QUrl photo = QUrl::fromLocalFile(fixturePath(QStringLiteral("engine/photo.jpg")));
    const QUrl broken = QUrl::fromLocalFile(fixturePath(QStringLiteral("images/garbage.jpg")));
    const QUrl sound = QUrl::fromLocalFile(fixturePath(QStringLiteral("intake/tone.wav")));
    Testing::QuickHarness harness(QStringLiteral(R"(
Row {
    property url photo
    property url broken
    property url sound
    ThumbnailImage { objectName: "photo"; url: parent.photo; kind: "image"; side: 40 }
    ThumbnailImage { objectName: "broken"; url: parent.broken; kind: "image"; side: 40 }
    ThumbnailImage { objectName: "sound"; url: parent.sound; kind: "audio"; side: 40 }
})"));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    harness.root()->setProperty("photo", photo);
    harness.root()->setProperty("broken", broken);
    harness.root()->setProperty("sound", sound);

    ASSERT_TRUE(waitUntil([&] {
        return harness.property(QStringLiteral("photo"), "hasThumbnail").toBool() && ThumbnailCache::hasFailed(broken)
            && ThumbnailCache::hasFailed(sound);
    }, 20000));
    EXPECT_TRUE(ThumbnailCache::image(photo));
    // The picture is asked at the screen's scale: 40 points here are 40 pixels, fitted as 40 x 30.
    EXPECT_EQ(ThumbnailCache::image(photo)->size(), QSize(40, 30));
    EXPECT_FALSE(harness.property(QStringLiteral("broken"), "hasThumbnail").toBool());
    EXPECT_FALSE(harness.property(QStringLiteral("sound"), "hasThumbnail").toBool());
    // Under each stands the file-type icon, named after the file.
    QQuickItem *brokenItem = harness.item(QStringLiteral("broken"));
    auto *icon = brokenItem->findChild<FileTypeIcon *>(QStringLiteral("fileTypeIcon"));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->fileName(), QStringLiteral("garbage.jpg"));
    EXPECT_FALSE(harness.grab().isNull());
}

// A thumbnail stands alone on a backing of its own: a picture's transparent parts show the backing
// (never the file-type icon under it), and a PDF shows its whole first page, a hairline round it.
TEST_F(ThumbnailCacheTest, AThumbnailStandsAloneOnItsBackingAndAPDFShowsItsWholeFirstPage)
{
    const QUrl transparent = QUrl::fromLocalFile(fixturePath(QStringLiteral("images/alpha.png")));
    const QUrl document = QUrl::fromLocalFile(fixturePath(QStringLiteral("pdf/plain.pdf")));
    Testing::QuickHarness harness(QStringLiteral(R"(
Item {
    width: 200; height: 100
    property url transparent
    property url document
    ThumbnailImage { objectName: "transparentThumbnail"; url: parent.transparent; kind: "image"; side: 88 }
    ThumbnailImage { objectName: "documentThumbnail"; x: 100; url: parent.document; kind: "pdf"; side: 88 }
})"), QSize(200, 100));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    harness.root()->setProperty("transparent", transparent);
    harness.root()->setProperty("document", document);
    ASSERT_TRUE(waitUntil([&] {
        return harness.property(QStringLiteral("transparentThumbnail"), "hasThumbnail").toBool()
            && harness.property(QStringLiteral("documentThumbnail"), "hasThumbnail").toBool();
    }, 20000));
    for (const char *name : {"transparentThumbnail", "documentThumbnail"}) {
        auto *icon = harness.item(QString::fromLatin1(name))->findChild<FileTypeIcon *>(QStringLiteral("fileTypeIcon"));
        ASSERT_TRUE(icon);
        // The icon gives way as the thumbnail comes in.
        EXPECT_TRUE(waitUntil([&] { return !icon->isVisible(); })) << name << ": the icon stays under the thumbnail";
    }
    ASSERT_TRUE(waitUntil([&] {
        return harness.item(QStringLiteral("transparentThumbnail"))->findChild<QQuickItem *>(QStringLiteral("picture"))->opacity() == 1
            && harness.item(QStringLiteral("documentThumbnail"))->findChild<QQuickItem *>(QStringLiteral("picture"))->opacity() == 1;
    }, 2000));

    const QImage shot = harness.grab().convertToFormat(QImage::Format_RGB32);
    const QRgb backing = Palette::shared().insetColor().rgb();
    // The picture's right half is transparent, its left half opaque green.
    EXPECT_EQ(shot.pixel(75, 12), backing) << "the transparent part of the picture";
    EXPECT_GT(qGreen(shot.pixel(20, 44)), 150);
    EXPECT_LT(qRed(shot.pixel(20, 44)), 100);

    // The page is twice as wide as high: whole, it stands 88 x 44 in the middle of the square.
    EXPECT_EQ(shot.pixel(100 + 44, 10), backing) << "above the page";
    EXPECT_EQ(shot.pixel(100 + 44, 77), backing) << "below the page";
    EXPECT_EQ(shot.pixel(100 + 60, 44), qRgb(255, 255, 255)) << "the paper";
    // The page's text, near its left edge and half way down.
    int ink = 0;
    for (int x = 100 + 4; x < 100 + 44; ++x) {
        for (int y = 36; y < 52; ++y)
            ink += qGray(shot.pixel(x, y)) < 160 ? 1 : 0;
    }
    EXPECT_GT(ink, 3) << "the first page's text";
}

TEST(FileTypeIcons, KeysFollowTheLowerCasedLastExtension)
{
    using K = FileTypeIconKind;
    const std::pair<K, IconCache::Key> cases[] = {
        {K{K::File{QStringLiteral("photo.JPG"), false}}, IconCache::FileExtension{QStringLiteral("jpg")}},
        {K{K::File{QStringLiteral("other.jpg"), false}}, IconCache::FileExtension{QStringLiteral("jpg")}},
        {K{K::File{QStringLiteral("archive.tar.gz"), false}}, IconCache::FileExtension{QStringLiteral("gz")}},
        {K{K::File{QStringLiteral("Makefile"), false}}, IconCache::Unknown{false}},
        {K{K::File{QStringLiteral("Bundle"), true}}, IconCache::Unknown{true}},
        {K{K::File{QStringLiteral("Viewer.app"), true}}, IconCache::FileExtension{QStringLiteral("app")}},
        {K{K::File{QStringLiteral(".profile"), false}}, IconCache::Unknown{false}},
        {K{K::Folder{}}, IconCache::Folder{}},
    };
    for (const auto &[kind, key] : cases)
        EXPECT_TRUE(IconCache::key(kind) == key);
}

TEST(FileTypeIcons, EachKeyIsAskedOnceAndEveryKindGetsAnIcon)
{
    using K = FileTypeIconKind;
    const QIcon first = IconCache::cachedIcon(K{K::File{QStringLiteral("photo.JPG"), false}});
    const QIcon second = IconCache::cachedIcon(K{K::File{QStringLiteral("other.jpg"), false}});
    EXPECT_EQ(first.cacheKey(), second.cacheKey()) << "the same key's icon, asked of the theme once";

    for (const K &kind : {K{K::File{QStringLiteral("clip.mp4"), false}}, K{K::File{QStringLiteral("x.zzqq"), false}},
                          K{K::File{QStringLiteral("README"), false}}, K{K::File{QStringLiteral("Thing"), true}},
                          K{K::Folder{}}})
        EXPECT_FALSE(IconCache::cachedIcon(kind).pixmap(32, 32).isNull());
    // Without a theme icon the program's own glyphs stand in: a folder never looks like a file.
    if (!QIcon::hasThemeIcon(QStringLiteral("folder")) && !QIcon::hasThemeIcon(QStringLiteral("application-octet-stream"))) {
        EXPECT_EQ(IconCache::icon(IconCache::Folder{}).cacheKey(), IconCache::fallbackIcon(IconCache::Folder{}).cacheKey());
        EXPECT_NE(IconCache::fallbackIcon(IconCache::Folder{}).cacheKey(),
                  IconCache::fallbackIcon(IconCache::Unknown{false}).cacheKey());
    }
}

// The program's stand-in icons hold no pictures ahead: each size is drawn when asked, as the set
// of seven prepared sizes drew it (the smallest covering the size, scaled down to it).
TEST(FileTypeIcons, StandInIconsDrawEachSizeWhenAskedAsThePreparedSetDid)
{
    const std::pair<IconCache::Key, QString> icons[] = {
        {IconCache::Unknown{false}, QStringLiteral(":/tamble/symbols/file.generic.svg")},
        {IconCache::Unknown{true}, QStringLiteral(":/tamble/symbols/file.package.svg")},
        {IconCache::Folder{}, QStringLiteral(":/tamble/symbols/file.folder.svg")},
    };
    for (const auto &[key, resource] : icons) {
        const QIcon icon = IconCache::fallbackIcon(key);
        EXPECT_TRUE(icon.availableSizes().isEmpty()) << resource.toStdString() << " keeps pictures";
        QIcon prepared;
        for (int side : {16, 24, 32, 48, 64, 128, 256})
            prepared.addPixmap(QPixmap::fromImage(Symbols::render(resource, QSize(side, side), std::nullopt)));
        for (int side : {16, 20, 40, 48, 100, 300}) {
            const QImage drawn = icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            EXPECT_EQ(drawn.size(), QSize(std::min(side, 256), std::min(side, 256))) << side;
            EXPECT_EQ(drawn, prepared.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied))
                << resource.toStdString() << " at " << side;
        }
    }
}

// Icons of one key and size show one texture in a window, each drawn where it stands; the folder
// and the fallback glyphs draw too.
TEST(FileTypeIcons, IconsOfOneKindAndSizeShareOneTexture)
{
    Testing::QuickHarness harness(QStringLiteral(R"(
Row {
    property bool withFolder: true
    FileTypeIcon { objectName: "first"; fileName: "a.jpg"; side: 40 }
    FileTypeIcon { objectName: "second"; fileName: "B.JPG"; side: 40 }
    FileTypeIcon { objectName: "large"; fileName: "c.jpg"; side: 64 }
    FileTypeIcon { objectName: "document"; fileName: "d.pdf"; side: 40 }
    FileTypeIcon { objectName: "unknown"; fileName: "README"; side: 40 }
    Repeater { model: withFolder ? 2 : 0; FileTypeIcon { folder: true; side: 40 } }
})"), QSize(480, 120));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    const QImage picture = harness.grab();
    // .jpg at 40, .jpg at 64, .pdf, no extension, folder.
    EXPECT_EQ(SharedTextureNode::textureCount(&harness.window()), 5);
    // Every icon draws something in its square, and both .jpg icons of one size draw alike.
    auto square = [&](const QString &name) {
        QQuickItem *icon = harness.item(name);
        return picture.copy(icon->mapRectToScene(QRectF(0, 0, icon->width(), icon->height())).toRect());
    };
    for (const QString &name : {QStringLiteral("first"), QStringLiteral("large"), QStringLiteral("document"),
                                QStringLiteral("unknown")}) {
        const QImage drawn = square(name);
        bool marked = false;
        for (int y = 0; y < drawn.height() && !marked; ++y)
            for (int x = 0; x < drawn.width() && !marked; ++x)
                marked = drawn.pixelColor(x, y) != picture.pixelColor(0, picture.height() - 1);
        EXPECT_TRUE(marked) << name.toStdString() << " drew nothing";
    }
    EXPECT_EQ(square(QStringLiteral("first")), square(QStringLiteral("second")));

    harness.root()->setProperty("withFolder", false);
    harness.grab();
    EXPECT_EQ(SharedTextureNode::textureCount(&harness.window()), 4);
    // An icon whose file changes kind moves to the texture of its new kind.
    harness.item(QStringLiteral("document"))->setProperty("fileName", QStringLiteral("e.jpg"));
    harness.grab();
    EXPECT_EQ(SharedTextureNode::textureCount(&harness.window()), 3);
}

// Hidden type icons and glyphs (a queue row keeps its type icon hidden behind the thumbnail, its
// badge and chips hidden until they apply) render no picture and hold no texture; once shown,
// whether by themselves or with a hidden parent, they draw as any other.
TEST(FileTypeIcons, HiddenIconsAndGlyphsHoldNoPictureUntilShown)
{
    Testing::QuickHarness harness(QStringLiteral(R"(
Row {
    property bool showIcon: false
    property bool showBadge: false
    FileTypeIcon { objectName: "icon"; visible: showIcon; fileName: "README"; side: 40 }
    Item {
        objectName: "badge"
        visible: showBadge
        width: 24; height: 24
        Glyph { objectName: "glyph"; name: "plus"; color: "#ff0000"; width: 24; height: 24 }
    }
})"), QSize(120, 60));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    const QImage empty = harness.grab();
    EXPECT_EQ(SharedTextureNode::textureCount(&harness.window()), 0);

    struct Case
    {
        const char *show;
        const char *item;
        int textures;
    };
    for (const Case &step : {Case{"showIcon", "icon", 1}, Case{"showBadge", "glyph", 2}}) {
        harness.root()->setProperty(step.show, true);
        const QImage picture = harness.grab();
        EXPECT_EQ(SharedTextureNode::textureCount(&harness.window()), step.textures) << step.show;
        QQuickItem *shown = harness.item(QString::fromLatin1(step.item));
        const QRect square = shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height())).toRect();
        EXPECT_NE(picture.copy(square), empty.copy(square)) << step.item << " drew nothing once shown";
    }
    // Hidden again, they give their textures back.
    harness.root()->setProperty("showIcon", false);
    harness.root()->setProperty("showBadge", false);
    harness.grab();
    EXPECT_EQ(SharedTextureNode::textureCount(&harness.window()), 0);
}

class ThumbnailViewAtQuit : public ThumbnailCacheTest
{
};

// Last in the file and a suite of its own: it waits for the shared loader as the program does
// when it quits, which leaves the loader stopped for the rest of the process.
TEST_F(ThumbnailViewAtQuit, AViewGoneBeforeItsThumbnailArrivesLeavesNothingBehind)
{
    const QUrl photo = QUrl::fromLocalFile(fixturePath(QStringLiteral("engine/photo.jpg")));
    {
        Testing::QuickHarness harness(QStringLiteral(R"(
ThumbnailImage { property url photo; objectName: "photo"; url: photo; kind: "image"; side: 40 })"));
        ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
        harness.root()->setProperty("photo", photo);
        // Gone before the event loop could deliver anything.
    }
    // The view's load was under way (both slots were free); this waits until it has ended and
    // handed back what it made.
    ASSERT_TRUE(ThumbnailLoader::shared().shutDown(20000));
    Testing::processEvents();
    EXPECT_FALSE(ThumbnailCache::image(photo));
    EXPECT_FALSE(ThumbnailCache::hasFailed(photo));
}
