// Files dragged over the main window, dropped on it or chosen in the open panel, and the notice strip.

#include "mainwindow/drop_summary.h"
#include "mainwindow/file_drop_delegate.h"
#include "mainwindow/main_window_kit.h"
#include "mainwindow/open_panel.h"
#include "platform/file_name.h"
#include "queue/queue_test_support.h"
#include "queue/window_requests.h"
#include "ui/palette.h"
#include "ui/quick_harness.h"
#include "ui/typography.h"

#include <QMimeData>
#include <QQuickWindow>

#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

using namespace Tamble;
using Tamble::Testing::QuickHarness;

namespace {

QUrl fixture(const QString &relative)
{
    return QUrl::fromLocalFile(Testing::fixturePath(relative));
}

// Builds the expected summary by hand. A kind that is not listed gets no entry in counts, rather
// than an entry of zero.
DropSummary summaryOf(std::initializer_list<std::pair<InputKind, int>> counts, int folders, int unsupported)
{
    DropSummary summary;
    for (const auto &[kind, count] : counts)
        summary.counts.insert(kind, count);
    summary.folders = folders;
    summary.unsupported = unsupported;
    return summary;
}

} // namespace

TEST(DropSummary, TalliesDraggedFixturesByKindFoldersAndUnsupportedItems)
{
    const DropSummary twoPhotosAndAFolder = DropSummary::of(
        {fixture(QStringLiteral("intake/photo.jpg")), fixture(QStringLiteral("intake/upside-down.jpg")),
         fixture(QStringLiteral("intake"))});
    // The folder counts as one folder and its contents are not looked into: it holds the two
    // photos as well, yet the images stay at 2 and the total is 2 + 1 = 3.
    EXPECT_EQ(twoPhotosAndAFolder, summaryOf({{InputKind::image, 2}}, 1, 0));
    EXPECT_EQ(twoPhotosAndAFolder.total(), 3);

    const DropSummary mixed = DropSummary::of(
        {fixture(QStringLiteral("pdf/plain.pdf")), fixture(QStringLiteral("intake/clip.mp4")),
         fixture(QStringLiteral("intake/song.m4a")), fixture(QStringLiteral("intake/notes.txt")),
         fixture(QStringLiteral("intake/link-to-photo.jpg")), fixture(QStringLiteral("intake/camera.dng")),
         fixture(QStringLiteral("intake/tone.wav"))});
    // The link and the raw photo are the two images, the m4a and the wav the two audio files, and
    // the text file the unsupported one: 1 + 1 + 2 + 2 + 1 = 7.
    EXPECT_EQ(mixed, summaryOf({{InputKind::pdf, 1}, {InputKind::video, 1}, {InputKind::audio, 2}, {InputKind::image, 2}},
                               0, 1));
    EXPECT_EQ(mixed.total(), 7);
    EXPECT_EQ(DropSummary::empty().total(), 0);
}

TEST(DropSummary, ClassifiesAnItemByTheFirstRuleItsTypesMeet)
{
    const UTType plainText = Tamble::Testing::knownType("public.plain-text");
    // An unknown extension still yields a type. Alone it makes an item unsupported, but next to a
    // JPEG type it does not keep the item from being an image.
    const UTType dynamic = *UTType::fromFilenameExtension(u"qqq");
    // The rows with two types pin the order of the rules, not of the list: folder wins although
    // PDF is named first, and PDF and audio both win over the MPEG-4 type.
    const struct
    {
        QList<UTType> types;
        DropItemClass expected;
    } cases[] = {
        {{UTType::pdf(), UTType::folder()}, DropItemClass::folder()},
        {{UTType::pdf(), Tamble::Testing::knownType("public.mpeg-4")}, DropItemClass::of(InputKind::pdf)},
        {{Tamble::Testing::knownType("com.microsoft.waveform-audio"), Tamble::Testing::knownType("public.mpeg-4")}, DropItemClass::of(InputKind::audio)},
        {{dynamic, UTType::jpeg()}, DropItemClass::of(InputKind::image)},
        {{UTType::rawImage()}, DropItemClass::of(InputKind::image)},
        // An address alone (nothing on disk says what it is) is taken for an image.
        {{}, DropItemClass::of(InputKind::image)},
        {{plainText}, DropItemClass::unsupported()},
        {{dynamic}, DropItemClass::unsupported()},
    };
    for (const auto &c : cases) {
        // The identifiers go into the failure message, since the cases carry no label of their
        // own.
        QStringList names;
        for (const UTType &type : c.types)
            names << type.identifier();
        EXPECT_EQ(DropSummary::classify(c.types), c.expected) << names.join(u',').toStdString();
    }
}

TEST(DropSummary, APathThatIsNoLongerThereCountsAsUnsupported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString dangling = dir.filePath(QStringLiteral("gone.jpg"));
    // The link's target is never created. Making a symbolic link does not need the target to
    // exist, so this gives a path that is present as a link but leads nowhere.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("moved-away.jpg")), dangling));
    const DropSummary summary = DropSummary::of(
        {QUrl::fromLocalFile(QStringLiteral("/no/such/photo.jpg")), QUrl::fromLocalFile(dangling),
         fixture(QStringLiteral("intake/photo.jpg"))});
    // The path that does not exist and the dangling link are the two unsupported items. A .jpg
    // ending does not make them images when the disk has nothing to show for it.
    EXPECT_EQ(summary, summaryOf({{InputKind::image, 1}}, 0, 2));
    // An address that is no file at all still counts as an image.
    EXPECT_EQ(DropSummary::classify(QUrl(QStringLiteral("https://example.com/photo"))), DropItemClass::of(InputKind::image));
}

// A drop area over a queue of its own, driven with the drag events a desktop sends.
class DropAreaTest : public QueueTesting::QueueFixture
{
protected:
    void SetUp() override
    {
        QueueFixture::SetUp();
        harness = std::make_unique<QuickHarness>(QStringLiteral(R"(
import Tamble.MainWindow
Item {
    width: 400; height: 300
    property QtObject queue
    FileDropArea {
        anchors.fill: parent
        onUrlsDropped: (urls) => queue.intake(urls)
    }
}
)"),
                                                 QSize(400, 300));
        MainWindowKit::install(harness->engine());
        ASSERT_TRUE(harness->loaded()) << harness->errors().toStdString();
        // The scene starts with a null queue and gets it here. The drop handler reads the property
        // when a drop arrives, so it has to be set before the first drop and not before loading.
        harness->root()->setProperty("queue", QVariant::fromValue<QObject *>(&queue()));
        area = harness->item(QStringLiteral("main.drop"));
        ASSERT_NE(area, nullptr);
        // The tests read the drag state from the delegate itself, and from the area just what QML
        // sees of it.
        dropDelegate = area->property("delegate").value<FileDropDelegate *>();
        ASSERT_NE(dropDelegate, nullptr);
    }
    void TearDown() override
    {
        // The scene goes first because its queue property points at the fixture's queue, which
        // must outlive it.
        harness.reset();
        QueueFixture::TearDown();
    }

    // Sends one drag event of the given URLs to the window's middle.
    bool drag(QEvent::Type type, const QList<QUrl> &urls)
    {
        // The data lives on the stack. That is enough because sendEvent delivers the event before
        // it returns.
        QMimeData data;
        data.setUrls(urls);
        const QPoint at(200, 150);
        // A leave carries no URLs and has no answer worth reading, so the result is true whatever
        // the area does.
        if (type == QEvent::DragLeave) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(&harness->window(), &leave);
            return true;
        }
        // A drop is sent by itself. A test that wants the drag state set beforehand has to send an
        // enter first.
        if (type == QEvent::Drop) {
            QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&harness->window(), &drop);
            return drop.isAccepted();
        }
        // Any other type sends an enter and then a move at the same point, as a real drag does.
        // The answer is the one to the move, which is what decides whether a drop would be allowed
        // there.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&harness->window(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&harness->window(), &move);
        return move.isAccepted();
    }

    QList<QUrl> queuedUrls()
    {
        QList<QUrl> urls;
        // Kept in the queue's order, so that tests can compare the order of intake as well as the
        // set of files.
        for (const QueueItem &item : queue().items())
            urls << item.source.url;
        return urls;
    }

    std::unique_ptr<QuickHarness> harness;
    // Found in the harness's scene and not owned here: not to be used once the harness is reset.
    QQuickItem *area = nullptr;
    FileDropDelegate *dropDelegate = nullptr;
};

TEST_F(DropAreaTest, ADragIsSummarisedWhileOverTheWindowAndForgottenWhenItLeaves)
{
    const QList<QUrl> urls{url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg"))),
                           url(place(QStringLiteral("pdf/plain.pdf"), QStringLiteral("b.pdf"))),
                           QUrl::fromLocalFile(work()), QUrl(QStringLiteral("https://example.com/c.jpg"))};
    // One image, one PDF, the work folder and a web address. One real file is enough for the drag
    // to be accepted.
    ASSERT_TRUE(drag(QEvent::DragEnter, urls));
    EXPECT_TRUE(area->property("isTargeted").toBool());
    // The web address is no file: it is not counted.
    EXPECT_EQ(dropDelegate->summary(), summaryOf({{InputKind::image, 1}, {InputKind::pdf, 1}}, 1, 0));
    EXPECT_EQ(dropDelegate->total(), 3);

    drag(QEvent::DragLeave, {});
    EXPECT_FALSE(area->property("isTargeted").toBool());
    EXPECT_EQ(dropDelegate->summary(), DropSummary::empty());
    // Hovering over the window takes nothing in; that needs a drop.
    EXPECT_TRUE(queue().items().isEmpty());
}

TEST_F(DropAreaTest, ADropHandsTheFilesToTheQueueInDragOrderLeavingOutWhatIsNoFile)
{
    // The names and the order of creation both differ from the drag order. By name it would be a,
    // m, z and by creation z, m, a, while the drag has m, z, a, so neither can pass for it.
    const QUrl second = url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("z.jpg")));
    const QUrl first = url(place(QStringLiteral("intake/image.png"), QStringLiteral("m.png")));
    const QUrl third = url(place(QStringLiteral("intake/notes.txt"), QStringLiteral("a.txt")));
    QSignalSpy dropped(dropDelegate, &FileDropDelegate::dropped);
    ASSERT_TRUE(drag(QEvent::DragEnter, {first, second}));
    // The enter named two files and the drop names four addresses. What is queued comes from the
    // drop's own list, not from what was remembered while hovering.
    EXPECT_TRUE(drag(QEvent::Drop, {first, QUrl(QStringLiteral("https://example.com/x.png")), second, third}));
    // The drag state is gone before the files are taken in.
    EXPECT_FALSE(dropDelegate->isTargeted());
    EXPECT_EQ(dropDelegate->total(), 0);
    // The text file counts among the three: an unsupported file still reaches the queue, whereas
    // the web address is left out before it.
    ASSERT_TRUE(Testing::waitUntil([&] { return queue().items().size() == 3; }));
    EXPECT_EQ(queuedUrls(), (QList<QUrl>{first, second, third}));
    // One signal for the whole drop, not one for each file.
    EXPECT_EQ(dropped.size(), 1);
}

// A file manager escapes a name's bytes in the file's URL; a name that is not UTF-8 is counted,
// dropped and taken in as its own file, not as one that is no longer there.
TEST_F(DropAreaTest, ADroppedFileWhoseNameIsNotUTF8IsTakenInByItsBytes)
{
    const QByteArray folder = QFile::encodeName(work());
    // The files are made with the system call below, which creates no folders.
    ASSERT_TRUE(QDir().mkpath(work()));
    const QByteArray photo = Testing::readFile(Testing::fixturePath(QStringLiteral("intake/photo.jpg")));
    QList<QUrl> dragged;
    QList<QUrl> taken;
    // The first two names hold bytes that are not valid UTF-8, the second a space as well. The
    // third is an ordinary name that must come through the same path unchanged.
    for (const QByteArray &name : {QByteArray("caf\xe9.jpg"), QByteArray("photo-\xff \xfe.jpg"), QByteArray("ok.jpg")}) {
        const QByteArray path = folder + '/' + name;
        // Opened by raw bytes, so that the name on disk is exactly the one listed. O_EXCL makes
        // the call fail if the file is already there.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << name.toStdString();
        ASSERT_EQ(::write(fd, photo.constData(), size_t(photo.size())), photo.size());
        ::close(fd);
        // Slashes are kept and other special bytes are escaped, so the first name becomes
        // caf%E9.jpg. The result is plain ASCII, which is why reading it as Latin-1 loses nothing.
        dragged.append(QUrl(QStringLiteral("file://") + QString::fromLatin1(path.toPercentEncoding("/"))));
        // The queue is expected to hold the path in the form FileName::decode gives it, not the
        // escaped URL that was dragged.
        taken.append(QUrl::fromLocalFile(FileName::decode(path)));
    }
    ASSERT_TRUE(drag(QEvent::DragEnter, dragged));
    EXPECT_EQ(dropDelegate->summary(), summaryOf({{InputKind::image, 3}}, 0, 0));
    EXPECT_TRUE(drag(QEvent::Drop, dragged));
    ASSERT_TRUE(Testing::waitUntil([&] { return queue().items().size() == 3; }));
    EXPECT_EQ(queuedUrls(), taken);
    for (const QueueItem &item : queue().items()) {
        EXPECT_TRUE(item.isPlannable) << item.source.url.toString().toStdString();
        // The size shows that the file on disk was found under its bytes: a name changed on the
        // way would lead to no file.
        EXPECT_EQ(item.source.byteSize, photo.size());
    }
    std::filesystem::remove_all(folder.toStdString()); // Qt's own removal cannot name these files
}

TEST_F(DropAreaTest, ADisabledAreaOrADragWithoutFilesIsRefused)
{
    const QUrl photo = url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg")));
    // The offer is refused when no address in it is a file, whatever ending the address has.
    EXPECT_FALSE(drag(QEvent::DragEnter, {QUrl(QStringLiteral("https://example.com/a.jpg"))}));
    EXPECT_FALSE(dropDelegate->isTargeted());

    area->setProperty("acceptsDrops", false);
    EXPECT_FALSE(drag(QEvent::DragEnter, {photo}));
    EXPECT_FALSE(dropDelegate->isTargeted());
    // Called directly, since a refused drag would not get this far through events: the delegate
    // itself refuses while the area is disabled.
    EXPECT_FALSE(dropDelegate->performDrop({photo}));
    // Gives a late intake the chance to show up before the queue is found empty.
    Testing::processEvents();
    EXPECT_TRUE(queue().items().isEmpty());
}

TEST_F(DropAreaTest, TheOpenPanelsChoiceGoesToTheQueueAndOnlyTheMenusBringsTheWindowForward)
{
    const QUrl a = url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("pick/a.jpg")));
    const QUrl b = url(place(QStringLiteral("intake/image.png"), QStringLiteral("pick/b.png")));
    // The folder is taken from the path of the file placed in it, so it is sure to exist and to
    // hold one image.
    const QString folder = QFileInfo(place(QStringLiteral("intake/upside-down.jpg"), QStringLiteral("dir/c.jpg"))).path();
    QSignalSpy forward(&WindowRequests::shared(), &WindowRequests::presentMainWindowRequested);

    OpenPanel::take(&queue(), {a, b, url(folder)}, false);
    // The folder's image arrives after its scan. The three items are a.jpg, b.png and c.jpg, and
    // the folder itself is kept as a root.
    ASSERT_TRUE(settle());
    EXPECT_EQ(queue().items().size(), 3);
    EXPECT_EQ(queue().folderRoots(), QList<QUrl>{url(folder)});
    EXPECT_EQ(forward.size(), 0);

    queue().clear();
    // The last argument asks for the window to come forward. With true and one file the request is
    // sent once.
    OpenPanel::take(&queue(), {a}, true);
    EXPECT_EQ(forward.size(), 1);
    // An empty choice, as after a cancelled panel, asks for nothing even with true, so the count
    // stays at 1.
    OpenPanel::take(&queue(), {}, true);
    EXPECT_EQ(forward.size(), 1);
}

TEST_F(DropAreaTest, TheNoticeStripFollowsItsNoticeSpansTheWidthAndLendsItsToneToItsText)
{
    QuickHarness strip(QStringLiteral(R"(
import Tamble.MainWindow
import QtQuick.Controls.Basic
ColumnLayout {
    width: 400
    spacing: 0
    property QtObject queue
    property int tone: NoticeStrip.Neutral
    NoticeStrip {
        tone: parent.tone
        visible: queue !== null && queue.undoNotice !== ""
        Label { objectName: "text"; text: queue ? queue.undoNotice : "" }
    }
    Item { objectName: "below"; Layout.fillWidth: true; implicitHeight: 10 }
}
)"),
                       QSize(400, 200));
    ASSERT_TRUE(strip.loaded()) << strip.errors().toStdString();
    strip.root()->setProperty("queue", QVariant::fromValue<QObject *>(&queue()));
    QQuickItem *bar = strip.item(QStringLiteral("main.notice"));
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());
    // A hidden strip takes no height in the column, so the item below starts at the top.
    EXPECT_EQ(strip.item(QStringLiteral("below"))->y(), 0);

    queue().setUndoNotice(QStringLiteral("Undo was incomplete"));
    ASSERT_TRUE(Testing::waitUntil([&] { return bar->isVisible(); }));
    // Waited for apart from the visibility, because a layout moves its items in a later pass than
    // the one that shows them.
    ASSERT_TRUE(Testing::waitUntil([&] { return strip.item(QStringLiteral("below"))->y() > 0; }));
    EXPECT_EQ(bar->width(), 400);
    QQuickItem *text = strip.item(QStringLiteral("text"));
    // The label sets neither colour nor font, so both come from the strip around it.
    EXPECT_EQ(text->property("color").value<QColor>(), Palette::shared().textSecondaryColor());
    EXPECT_EQ(strip.color(QStringLiteral("main.notice.background")), Palette::shared().surfaceColor());
    EXPECT_EQ(text->property("font").value<QFont>().pointSizeF(), Typography::shared().detailFont().pointSizeF());

    // Value 1 is the warning tone. It changes the text and the background together, with no wait
    // needed.
    strip.root()->setProperty("tone", 1);
    EXPECT_EQ(text->property("color").value<QColor>(), Palette::shared().warningColor());
    EXPECT_EQ(strip.color(QStringLiteral("main.notice.background")), Palette::shared().warningSoftColor());

    // Without a notice the queue's text is empty in QML, which hides the strip again.
    queue().setUndoNotice(std::nullopt);
    ASSERT_TRUE(Testing::waitUntil([&] { return !bar->isVisible(); }));
}

TEST_F(DropAreaTest, TheDropWellsCardIsItsBrowseButton)
{
    QuickHarness well(QStringLiteral("import Tamble.MainWindow\nDropWell { width: 480; height: 480; property int chosen: 0; onChoose: chosen++ }"),
                      QSize(480, 480));
    ASSERT_TRUE(well.loaded()) << well.errors().toStdString();
    QQuickItem *browse = well.item(QStringLiteral("main.browse_button"));
    ASSERT_NE(browse, nullptr);
    // The card does not fill the well: it stops at 400 of the 480 pixels, but keeps a height of at
    // least 184.
    EXPECT_LE(browse->width(), 400);
    EXPECT_GE(browse->height(), 184);
    // Clicking the card itself emits choose once, with no smaller button inside to aim at.
    well.click(browse);
    EXPECT_EQ(well.rootProperty("chosen").toInt(), 1);
}
