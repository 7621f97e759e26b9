// Pasting files and images into the queue, the paste key, and the removal of old staged images.
#include "queue_test_support.h"

#include "platform/file_name.h"
#include "platform/standard_folders.h"
#include "queue/pasted_images.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QSignalSpy>

#include <utime.h>

using namespace Tamble;
using namespace Tamble::QueueTesting;

namespace {

// Encodes a small single-colour image in memory. The colour gives each test its own bytes without
// image files on disk.
QByteArray pngBytes(QColor color)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

class PastedImages : public QueueFixture
{
protected:
    void SetUp() override
    {
        QueueFixture::SetUp();
        // The staging folder is not part of a test's own work folder, so images left by an earlier
        // test would otherwise show up in staged().
        QDir(*pasteStagingFolder()).removeRecursively();
    }

    static QStringList staged()
    {
        return QDir(*pasteStagingFolder()).entryList(QDir::Files, QDir::Name);
    }
};

} // namespace

TEST_F(PastedImages, FileURLsAreTakenAsTheyAreAndImagesAreStagedAsPNG)
{
    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    QMimeData files;
    files.setUrls({url(photo)});
    EXPECT_EQ(pastedURLs(&files), QList<QUrl>{url(photo)});
    // Pasted files are referenced where they lie; no copy may appear in the staging folder.
    EXPECT_TRUE(staged().isEmpty());

    // A name that is not UTF-8, escaped as its bytes the way file managers copy it.
    QMimeData odd;
    // The raw list is set because the name holds the single byte E9, which is not valid UTF-8. The
    // folder part is percent-encoded with its slashes kept, and the line ends in CRLF as the
    // text/uri-list format asks.
    odd.setData(QStringLiteral("text/uri-list"), "file://" + QFile::encodeName(work()).toPercentEncoding("/")
                                                      + "/caf%E9.jpg\r\n");
    // The expected URL is built from the same raw bytes through FileName::decode, so the test
    // demands that the odd byte survives instead of turning into a replacement character.
    EXPECT_EQ(pastedURLs(&odd), QList<QUrl>{url(FileName::decode(QFile::encodeName(work()) + "/caf\xe9.jpg"))});

    QMimeData mixed;
    // One web address among the URLs is enough to reject the whole list, including the valid file.
    mixed.setUrls({url(photo), QUrl(QStringLiteral("https://example.com/a.jpg"))});
    EXPECT_TRUE(pastedURLs(&mixed).isEmpty()) << "not all file URLs: none, and no image either";

    QMimeData image;
    const QByteArray png = pngBytes(Qt::red);
    image.setData(QStringLiteral("image/png"), png);
    const QList<QUrl> first = pastedURLs(&image);
    // Pasting the same data again must give a second file, not reuse or overwrite the first.
    const QList<QUrl> second = pastedURLs(&image);
    ASSERT_EQ(first.size(), 1);
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(Testing::readFile(first[0].toLocalFile()), png) << "PNG data is written as it came";
    EXPECT_TRUE(isPastedImage(first[0].toLocalFile()));
    // The time in the name contains dots, so completeBaseName() is needed: it drops just the last
    // suffix. For a name ending in "at 09.30.05.png" it keeps "at 09.30.05", where baseName()
    // would stop at "at 09".
    const QString name = QFileInfo(first[0].toLocalFile()).completeBaseName();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Pasted Image \\d{4}-\\d\\d-\\d\\d at \\d\\d\\.\\d\\d\\.\\d\\d$")).match(name).hasMatch())
        << name.toStdString();
    const QString secondName = QFileInfo(second[0].toLocalFile()).completeBaseName();
    // The clock may pass into the next second between the two pastes. The second name then has its
    // own time and no number, so the numbering is checked only when both share a stamp.
    if (secondName.startsWith(name)) {
        EXPECT_EQ(secondName, name + QStringLiteral(" 2")) << "within the same second the name is numbered";
    }

    QMimeData other;
    // This data carries an image object and no PNG bytes. Its pixels are never filled, which does
    // not matter because only the PNG signature is compared.
    other.setImageData(QImage(QSize(2, 2), QImage::Format_ARGB32));
    const auto converted = pasteboardImagePNG(&other);
    ASSERT_TRUE(converted);
    EXPECT_TRUE(converted->startsWith("\x89PNG")) << "an image of another form is encoded as PNG";

    QMimeData text;
    text.setText(QStringLiteral("hello"));
    EXPECT_FALSE(pasteboardImagePNG(&text));
    EXPECT_TRUE(pastedURLs(&text).isEmpty());
}

TEST_F(PastedImages, PastingTakesTheClipboardInOnceTheApplicationIsReady)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);
    // The clipboard takes ownership in setMimeData(), so the test must not delete this object.
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), pngBytes(Qt::blue));
    clipboard->setMimeData(mime);
    if (!clipboard->mimeData() || !clipboard->mimeData()->hasFormat(QStringLiteral("image/png")))
        GTEST_SKIP() << "this platform keeps no clipboard";

    // Created before the refused paste, so the later count of 1 also shows that the refusal did
    // not ask for the queue to be shown.
    QSignalSpy shown(&queue(), &QueueModel::showQueueRequested);
    EXPECT_FALSE(pasteIntoQueue(queue(), defaults(), clipboard->mimeData())) << "before onboarding is done";
    EXPECT_TRUE(queue().items().isEmpty());

    defaults().set(QString::fromLatin1(kOnboardingCompletedKey), true);
    ASSERT_TRUE(pasteIntoQueue(queue(), defaults(), clipboard->mimeData()));
    EXPECT_EQ(shown.count(), 1);
    ASSERT_TRUE(settle());
    ASSERT_EQ(queue().items().size(), 1);

    // A pasted image is written where downloads go, whatever the recipe's folder beside its source.
    const ConversionJob *job = queue().items().first().outputs.first().preview.plannedJob();
    ASSERT_NE(job, nullptr);
    // The added slash makes this a check for a path inside the folder; a sibling whose name merely
    // begins the same way would not pass.
    EXPECT_TRUE(job->output.url.toLocalFile().startsWith(downloadsFolder() + u'/')) << job->output.url.toString().toStdString();

    // With empty data the paste is refused even though onboarding is done, and the queue is not
    // asked to show itself again.
    clipboard->setMimeData(new QMimeData);
    EXPECT_FALSE(pasteIntoQueue(queue(), defaults(), clipboard->mimeData()));
    EXPECT_EQ(shown.count(), 1);
}

TEST_F(PastedImages, StagedImagesOlderThanADayAreRemoved)
{
    const auto png = pngBytes(Qt::green);
    // Both files hold the same bytes, so their age is the only difference that matters for the
    // removal.
    const QString old = *stagePastedImage(png);
    const QString young = *stagePastedImage(png);
    // One fixed time is used for ageing and for the removal, so a slow run cannot move the young
    // file over the limit.
    const QDateTime now = QDateTime::currentDateTime();
    // ASSERT needs a function returning void, which this lambda is. A failure leaves the lambda
    // only, and the test goes on. Access and modification time are set alike.
    auto age = [](const QString &path, const QDateTime &when) {
        const utimbuf times{time_t(when.toSecsSinceEpoch()), time_t(when.toSecsSinceEpoch())};
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    };
    // The two files lie ten seconds on either side of the limit: one is the lifetime plus 10
    // seconds old, the other the lifetime minus 10.
    age(old, now.addSecs(-kPastedImageLifetimeSeconds - 10));
    age(young, now.addSecs(-kPastedImageLifetimeSeconds + 10));
    removeStalePastedImages(now);
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(young));
}

TEST(PasteKey, OnlyAPlainControlVInTheMainWindowOutsideTextPastes)
{
    struct Case
    {
        const char *what;
        Qt::KeyboardModifiers modifiers;
        int key;
        bool repeat;
        bool mainWindowKey;
        bool textFocused;
        // What the paste callback returns, as opposed to the next field, which is the result
        // expected from handlePasteKey().
        bool pasteTakes;
        bool swallowed;
    };
    const QList<Case> cases{
        {"Ctrl+V", Qt::ControlModifier, Qt::Key_V, false, true, false, true, true},
        {"Ctrl+V on the keypad", Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_V, false, true, false, true, true},
        {"Ctrl+Shift+V", Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_V, false, true, false, true, false},
        {"Ctrl+Alt+V", Qt::ControlModifier | Qt::AltModifier, Qt::Key_V, false, true, false, true, false},
        {"a held Ctrl+V", Qt::ControlModifier, Qt::Key_V, true, true, false, true, false},
        {"V alone", Qt::NoModifier, Qt::Key_V, false, true, false, true, false},
        {"Ctrl+C", Qt::ControlModifier, Qt::Key_C, false, true, false, true, false},
        {"another window", Qt::ControlModifier, Qt::Key_V, false, false, false, true, false},
        {"a text field focused", Qt::ControlModifier, Qt::Key_V, false, true, true, true, false},
        {"nothing to paste", Qt::ControlModifier, Qt::Key_V, false, true, false, false, false},
    };
    for (const Case &c : cases) {
        // The event carries no text, so the decision has to come from the key, the modifiers and
        // the repeat flag.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, QString(), c.repeat);
        int pasted = 0;
        const bool swallowed = handlePasteKey(event, c.mainWindowKey, c.textFocused, [&] {
            ++pasted;
            return c.pasteTakes;
        });
        EXPECT_EQ(swallowed, c.swallowed) << c.what;
        // The callback runs for the swallowed cases and also when there is nothing to paste; in
        // that case it returns false and the key is passed on. In the other cases it would return
        // true, so a count of 0 proves that it was never asked. The string_view compares the text
        // and not the pointers.
        const bool reachesPaste = c.swallowed || std::string_view(c.what) == "nothing to paste";
        EXPECT_EQ(pasted, reachesPaste ? 1 : 0) << c.what;
    }
}
