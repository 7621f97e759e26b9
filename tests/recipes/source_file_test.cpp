#include "platform/file_name.h"
#include "pipelines/image/image_library.h"
#include "platform/localization.h"
#include "recipes/input_kinds.h"
#include "recipes/source_file.h"
#include "support/test_support.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tamble;

namespace {

QString intake(const QString &name)
{
    return Testing::fixturePath(QStringLiteral("intake/") + name);
}

QString pdf(const QString &name)
{
    return Testing::fixturePath(QStringLiteral("pdf/") + name);
}

UTType typeNamed(const char *identifier)
{
    return UTType::fromIdentifier(QString::fromLatin1(identifier)).value_or(UTType::data());
}

IntakeResult accepted(const QString &path, const char *identifier, InputKind kind)
{
    const QFileInfo info(path);
    return IntakeResult::accepted(
        SourceFile{QUrl::fromLocalFile(path), typeNamed(identifier), kind, info.size(), info.lastModified()});
}

IntakeResult rejected(const QString &path, SkipReason reason)
{
    return IntakeResult::rejected(QUrl::fromLocalFile(path), std::move(reason), QFileInfo(path).size());
}

std::string describe(const IntakeResult &result)
{
    if (const auto *a = std::get_if<IntakeResult::Accepted>(&result.value))
        return "accepted " + a->file.type.identifier().toStdString() + " as " + name(a->file.kind).toStdString()
            + ", " + std::to_string(a->file.byteSize) + " bytes";
    if (std::get_if<IntakeResult::Directory>(&result.value))
        return "directory";
    const auto &r = std::get<IntakeResult::Rejected>(result.value);
    return "rejected: " + r.reason.stableString().toStdString() + ", " + std::to_string(r.byteSize) + " bytes";
}

// A file of `size` bytes that takes no room on disk, optionally starting with a real file's bytes.
bool makeSparse(const QString &path, qint64 size, const QString &startingWith = {})
{
    if (!startingWith.isEmpty() && !QFile::copy(startingWith, path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    return file.resize(size);
}

} // namespace

TEST(Intake, VerdictsOnRealFiles)
{
    struct Case { QString path; IntakeResult expected; };
    const QString truncated = intake(QStringLiteral("truncated.jpg"));
    const QString link = intake(QStringLiteral("link-to-photo.jpg"));
    ASSERT_TRUE(QFileInfo(link).isSymLink()) << "the fixture link must be checked out as a symbolic link";
    const Case cases[] = {
        {intake("photo.jpg"), accepted(intake("photo.jpg"), "public.jpeg", InputKind::image)},
        {intake("image.png"), accepted(intake("image.png"), "public.png", InputKind::image)},
        {intake("camera.dng"), accepted(intake("camera.dng"), "com.adobe.raw-image", InputKind::image)},
        {intake(".hidden.png"), accepted(intake(".hidden.png"), "public.png", InputKind::image)},
        {intake("animated-12.gif"), accepted(intake("animated-12.gif"), "com.compuserve.gif", InputKind::image)},
        {intake("animated-3.png"), accepted(intake("animated-3.png"), "public.png", InputKind::image)},
        {truncated, rejected(truncated, SkipReason::corruptSource())},
        {intake("notes.txt"), rejected(intake("notes.txt"), SkipReason::unsupportedType("public.plain-text"))},
        // Judged as the photo it points to, under its own URL so that outputs go beside the link.
        {link, accepted(link, "public.jpeg", InputKind::image)},
        {Testing::fixturePath("intake"), IntakeResult::directory(QUrl::fromLocalFile(Testing::fixturePath("intake")))},
        {pdf("plain.pdf"), accepted(pdf("plain.pdf"), "com.adobe.pdf", InputKind::pdf)},
        {pdf("owner-password-only.pdf"), accepted(pdf("owner-password-only.pdf"), "com.adobe.pdf", InputKind::pdf)},
        {pdf("damaged.pdf"), accepted(pdf("damaged.pdf"), "com.adobe.pdf", InputKind::pdf)}, // opens not at all: passes
        {pdf("locked.pdf"), rejected(pdf("locked.pdf"), SkipReason::encryptedPDF())},
        {pdf("signed.pdf"), rejected(pdf("signed.pdf"), SkipReason::signedPDF())},
        {pdf("embedded-file.pdf"), rejected(pdf("embedded-file.pdf"), SkipReason::pdfAttachments())},
        {pdf("attachment-annotation.pdf"), rejected(pdf("attachment-annotation.pdf"), SkipReason::pdfAttachments())},
        {intake("clip.mp4"), accepted(intake("clip.mp4"), "public.mpeg-4", InputKind::video)},
        // Sound alone in a video container is audio, and keeps its movie type.
        {intake("sound-only.mp4"), accepted(intake("sound-only.mp4"), "public.mpeg-4", InputKind::audio)},
        {intake("song.m4a"), accepted(intake("song.m4a"), "com.apple.m4a-audio", InputKind::audio)},
        {intake("tone.wav"), accepted(intake("tone.wav"), "com.microsoft.waveform-audio", InputKind::audio)},
        // The file system's cause is named: a file that is not there is gone.
        {intake("missing.jpg"), IntakeResult::rejected(QUrl::fromLocalFile(intake("missing.jpg")),
                                                       SkipReason::destinationUnavailable(), 0)},
        {intake("missing.png"), IntakeResult::rejected(QUrl::fromLocalFile(intake("missing.png")),
                                                       SkipReason::destinationUnavailable(), 0)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SourceFile::inspect(QUrl::fromLocalFile(c.path)), c.expected)
            << QFileInfo(c.path).fileName().toStdString() << ": " << describe(SourceFile::inspect(QUrl::fromLocalFile(c.path)));
}

TEST(Intake, HEICWhenLibheifDecodesIt)
{
    const QString path = intake("photo.heic");
    const IntakeResult result = SourceFile::inspect(QUrl::fromLocalFile(path));
    if (result == rejected(path, SkipReason::unsupportedType("public.heic")))
        GTEST_SKIP() << "libheif on this machine has no HEVC decoder";
    EXPECT_EQ(result, accepted(path, "public.heic", InputKind::image)) << describe(result);
}

TEST(Intake, SizeCapsByKind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto at = [&](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    const qint64 GiB = 1024LL * 1024 * 1024;
    struct Case { const char *name; qint64 size; const char *startingWith; const char *expected; };
    const Case cases[] = {
        {"cap.jpg", 2 * GiB, nullptr, "corruptSource"}, // at the cap: size passes, the zeros do not decode
        {"over.jpg", 2 * GiB + 1, nullptr, "tooLarge:2147483649"},
        {"over.pdf", 2 * GiB + 1, nullptr, "tooLarge:2147483649"},
        {"over.m4a", 4 * GiB + 1, nullptr, "tooLarge:4294967297"},
        {"sound-over.mp4", 4 * GiB + 1, "sound-only.mp4", "tooLarge:4294967297"},
        {"sound-5g.mp4", 5 * GiB, "sound-only.mp4", "tooLarge:5368709120"},
        {"sound-1g.mp4", GiB, "sound-only.mp4", "audio"},
        {"video-5g.mp4", 5 * GiB, "clip.mp4", "video"},
        {"stream-5g.ts", 5 * GiB, nullptr, "video"}, // no MP4 boxes: track count unknown, stays video
        {"video-at-cap.mp4", 64 * GiB, "clip.mp4", "video"},
        {"video-over.mp4", 64 * GiB + 1, "clip.mp4", "tooLarge:68719476737"},
        {"anything-over.txt", 64 * GiB + 1, nullptr, "tooLarge:68719476737"},
    };
    for (const Case &c : cases) {
        const QString start = c.startingWith ? intake(QString::fromLatin1(c.startingWith)) : QString();
        if (!makeSparse(at(c.name), c.size, start))
            GTEST_SKIP() << "this file system cannot hold a sparse file of " << c.size << " bytes";
        const IntakeResult result = SourceFile::inspect(QUrl::fromLocalFile(at(c.name)));
        std::string verdict;
        if (const auto *a = std::get_if<IntakeResult::Accepted>(&result.value)) {
            verdict = name(a->file.kind).toStdString();
            EXPECT_EQ(a->file.byteSize, c.size) << c.name;
        } else if (const auto *r = std::get_if<IntakeResult::Rejected>(&result.value)) {
            verdict = r->reason.stableString().toStdString();
            EXPECT_EQ(r->byteSize, c.size) << c.name;
        }
        EXPECT_EQ(verdict, c.expected) << c.name;
        QFile::remove(at(c.name));
    }
}

TEST(Intake, NothingButFilesIsOpened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A pipe named like a movie: opening it would wait for a writer forever.
    const QString pipe = dir.filePath(QStringLiteral("stream.mp4"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Its name says nothing of what it holds: no type, and no claim that MP4 files aren't supported.
    EXPECT_EQ(SourceFile::inspect(QUrl::fromLocalFile(pipe)),
              IntakeResult::rejected(QUrl::fromLocalFile(pipe), SkipReason::unsupportedType(QString()), 0));
    EXPECT_EQ(SkipReason::unsupportedType(QString()).localizedText(), QStringLiteral("This kind of file isn’t supported"));
    // A file whose name and contents tell nothing has an empty type, not the bare data type.
    const QString blob = dir.filePath(QStringLiteral("blob"));
    Testing::writeFile(blob, QByteArray("\x01\x02\x03\x7f binary, of no known kind"));
    EXPECT_EQ(SourceFile::inspect(QUrl::fromLocalFile(blob)),
              IntakeResult::rejected(QUrl::fromLocalFile(blob), SkipReason::unsupportedType(QString()), QFileInfo(blob).size()));
    // The root, the system's own folders and the kernel's pseudo file systems are never taken as
    // folders to scan, nor is a link to one, and they are told as what they are, whoever asks (no
    // permission is missing).
    const QString linkToSystem = dir.filePath(QStringLiteral("settings"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc"), linkToSystem));
    EXPECT_EQ(SourceFile::inspect(QUrl::fromLocalFile(linkToSystem)),
              IntakeResult::rejected(QUrl::fromLocalFile(linkToSystem), SkipReason::systemFolder(), 0));
    for (const char *system : {"/", "/proc", "/sys", "/dev", "/proc/self", "/etc", "/usr", "/usr/lib", "/var"}) {
        const QUrl url = QUrl::fromLocalFile(QString::fromLatin1(system));
        EXPECT_EQ(SourceFile::inspect(url), IntakeResult::rejected(url, SkipReason::systemFolder(), 0)) << system;
    }
    EXPECT_EQ(SkipReason::systemFolder().localizedText(), QStringLiteral("System folders aren’t converted"));
    EXPECT_FALSE(SkipReason::systemFolder().isFailure());
    EXPECT_EQ(SourceFile::inspect(QUrl(QStringLiteral("https://example.com/a.jpg"))),
              IntakeResult::rejected(QUrl(QStringLiteral("https://example.com/a.jpg")), SkipReason::ioFailure("a.jpg"), 0));
}

TEST(Intake, SymbolicLinksAreJudgedByWhatTheyPointTo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pipe = dir.filePath(QStringLiteral("stream.mp4"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const auto linkTo = [&](const QString &target, const char *name) {
        const QString link = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(QFile::link(target, link)) << name;
        return link;
    };
    const QString toFolder = linkTo(Testing::fixturePath("intake"), "elsewhere");
    const QString toLink = linkTo(intake("link-to-photo.jpg"), "chain.jpg"); // a link to a link to the photo
    // The target's name gives the type, not the link's.
    const QString renamed = linkTo(intake("tone.wav"), "tone-link");
    const QString dangling = linkTo(dir.filePath(QStringLiteral("gone.jpg")), "dangling.jpg");
    const QString toPipe = linkTo(pipe, "pipe-link.mp4");
    const QString toText = linkTo(intake("notes.txt"), "notes-link.jpg");
    const QString loop = linkTo(dir.filePath(QStringLiteral("loop.jpg")), "loop.jpg"); // points at itself

    struct Case { QString path; IntakeResult expected; };
    const Case cases[] = {
        {toFolder, IntakeResult::directory(QUrl::fromLocalFile(toFolder))}, // scanned under the link's path
        {toLink, accepted(toLink, "public.jpeg", InputKind::image)},
        {renamed, accepted(renamed, "com.microsoft.waveform-audio", InputKind::audio)},
        {dangling, IntakeResult::rejected(QUrl::fromLocalFile(dangling), SkipReason::destinationUnavailable(), 0)},
        {loop, IntakeResult::rejected(QUrl::fromLocalFile(loop), SkipReason::destinationUnavailable(), 0)},
        {toPipe, IntakeResult::rejected(QUrl::fromLocalFile(toPipe), SkipReason::unsupportedType(QString()), 0)},
        {toText, rejected(toText, SkipReason::unsupportedType("public.plain-text"))},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SourceFile::inspect(QUrl::fromLocalFile(c.path)), c.expected)
            << QFileInfo(c.path).fileName().toStdString() << ": " << describe(SourceFile::inspect(QUrl::fromLocalFile(c.path)));
}

// Judging a picture reads its header once: one open of the file, however many decoders are asked
// whether it is theirs and whatever the header has to say after the decoder's part (a PNG's frame
// count and resolution). Opens are counted by the kernel's file events.
TEST(Intake, APictureIsOpenedOnceToJudgeIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<const char *> names = {"photo.jpg", "rotated-144dpi.jpg", "image.png", "animated-3.png",
                                       "animated-12.gif", "camera.dng"};
    if (std::holds_alternative<IntakeResult::Accepted>(SourceFile::inspect(QUrl::fromLocalFile(intake("photo.heic"))).value))
        names.push_back("photo.heic");
    // The decoders start before the count, on a file of their own.
    for (const char *name : names) {
        const QString warm = dir.filePath(QStringLiteral("warm-") + QString::fromLatin1(name));
        ASSERT_TRUE(QFile::copy(intake(QString::fromLatin1(name)), warm));
        ASSERT_TRUE(std::holds_alternative<IntakeResult::Accepted>(SourceFile::inspect(QUrl::fromLocalFile(warm)).value));
    }
    const int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(events, 0);
    // Closes are watched too, so that two opens one after another are two events.
    ASSERT_GE(inotify_add_watch(events, QFile::encodeName(dir.path()).constData(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    const auto opensOf = [events](const QByteArray &name) {
        int opens = 0;
        alignas(inotify_event) char buffer[8192];
        pollfd ready{events, POLLIN, 0};
        while (::poll(&ready, 1, 100) > 0) {
            const ssize_t got = ::read(events, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if ((event->mask & IN_OPEN) && event->len > 0 && name == event->name)
                    ++opens;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    };
    for (const char *name : names) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::copy(intake(QString::fromLatin1(name)), path));
        opensOf(name); // the copy's own
        const IntakeResult result = SourceFile::inspect(QUrl::fromLocalFile(path));
        EXPECT_TRUE(std::holds_alternative<IntakeResult::Accepted>(result.value)) << name << ": " << describe(result);
        EXPECT_EQ(opensOf(name), 1) << name;
    }
    ::close(events);
}

// TIFF's test of its format reads the first directory, which a writer may put after the pixels,
// far past the first bytes every other test looks at.
TEST(Intake, ATIFFWhoseDirectoryStandsAfterItsPixelsIsAPicture)
{
    // A 64 x 64 RGB picture, its strip right after the header and its directory after the strip.
    constexpr int side = 64;
    constexpr quint32 stripBytes = side * side * 3;
    QByteArray tiff("II*\0", 4);
    const auto put16 = [&tiff](quint16 v) { tiff.append(char(v & 0xff)).append(char(v >> 8)); };
    const auto put32 = [&](quint32 v) { put16(quint16(v & 0xffff)); put16(quint16(v >> 16)); };
    const quint32 bitsAt = 8 + stripBytes;
    const quint32 directory = bitsAt + 6;
    put32(directory);
    for (quint32 i = 0; i < stripBytes; ++i)
        tiff.append(char(i % 251));
    put16(8), put16(8), put16(8); // bits per sample
    const std::pair<quint16, std::pair<quint16, quint32>> entries[] = {
        {256, {3, side}}, {257, {3, side}}, {258, {3, bitsAt}}, {259, {3, 1}}, {262, {3, 2}},
        {273, {4, 8}},    {277, {3, 3}},    {278, {3, side}},   {279, {4, stripBytes}}, {284, {3, 1}}};
    put16(quint16(std::size(entries)));
    for (const auto &[tag, value] : entries) {
        put16(tag);
        put16(value.first);
        put32(tag == 258 ? 3 : 1);
        if (value.first == 3 && tag != 258) {
            put16(quint16(value.second));
            put16(0);
        } else {
            put32(value.second);
        }
    }
    put32(0);
    ASSERT_GT(directory, 4096u) << "the directory after the pixels";
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("late-directory.tif")));
    QFile written(QString::fromLocal8Bit(path));
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    ASSERT_EQ(written.write(tiff), tiff.size());
    written.close();

    const QUrl url = QUrl::fromLocalFile(QString::fromLocal8Bit(path));
    const IntakeResult result = SourceFile::inspect(url);
    EXPECT_TRUE(std::holds_alternative<IntakeResult::Accepted>(result.value)) << describe(result);
    EXPECT_EQ(ImageLibrary::sourceLoader(QString::fromLocal8Bit(path)), QByteArray("tiffload_source"));
}

TEST(InputKinds, ClassifiesByConformanceWithPDFFirst)
{
    const std::pair<const char *, std::optional<InputKind>> cases[] = {
        {"com.adobe.pdf", InputKind::pdf},
        {"public.mpeg-4", InputKind::video},
        {"public.movie", InputKind::video},
        {"public.video", InputKind::video},
        {"org.matroska.mkv", InputKind::video},
        {"public.avchd-mpeg-2-transport-stream", InputKind::video},
        {"com.apple.m4a-audio", InputKind::audio},
        {"public.audio", InputKind::audio},
        {"public.jpeg", InputKind::image},
        {"com.sony.arw-raw-image", InputKind::image},
        {"public.svg-image", InputKind::image},
        {"public.plain-text", std::nullopt},
        {"public.audiovisual-content", std::nullopt},
        {"public.folder", std::nullopt},
        {"public.zip-archive", std::nullopt},
    };
    for (const auto &[id, kind] : cases)
        EXPECT_EQ(classifyInputKind(typeNamed(id)), kind) << id;
}

TEST(InputKinds, TitlesFollowALanguageSwitch)
{
    EXPECT_EQ(groupTitle(InputKind::pdf), QStringLiteral("PDFs"));
    EXPECT_EQ(summaryTitle(InputKind::video), QStringLiteral("videos"));
    EXPECT_EQ(defaultPresetTitle(InputKind::audio), QStringLiteral("Default for audio"));
    installUILanguage(QStringLiteral("de"));
    EXPECT_EQ(groupTitle(InputKind::image), QStringLiteral("Bilder"));
    EXPECT_EQ(defaultPresetTitle(InputKind::image), QStringLiteral("Standard für Bilder"));
    installUILanguage(QStringLiteral("en"));
    Testing::processEvents();
    EXPECT_EQ(groupTitle(InputKind::image), QStringLiteral("Images"));
}

// An image this user may not read is refused for that, not as a damaged file.
TEST(Intake, AnUnreadableImageIsAPermissionProblem)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("locked.jpg"));
    ASSERT_TRUE(QFile::copy(intake("photo.jpg"), path));
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
    const IntakeResult result = SourceFile::inspect(QUrl::fromLocalFile(path));
    const auto *rejected = std::get_if<IntakeResult::Rejected>(&result.value);
    ASSERT_TRUE(rejected);
    EXPECT_EQ(rejected->reason, SkipReason::permissionDenied());
}

namespace {

quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray pngChunk(const char *kind, const QByteArray &data)
{
    QByteArray chunk;
    QDataStream out(&chunk, QIODevice::WriteOnly);
    out << quint32(data.size());
    const QByteArray body = QByteArray(kind) + data;
    out.writeRawData(body.constData(), int(body.size()));
    out << crc32Of(body);
    return chunk;
}

// A grey PNG of the given size whose pixel data stops after its first row: enough for a header.
QByteArray pngHeaderOf(quint32 width, quint32 height)
{
    QByteArray header;
    QDataStream out(&header, QIODevice::WriteOnly);
    out << width << height << quint8(8) << quint8(0) << quint8(0) << quint8(0) << quint8(0);
    const QByteArray row = qCompress(QByteArray(qsizetype(width) + 1, '\0')).mid(4); // a zlib stream
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", row)
           + pngChunk("IEND", {});
}

} // namespace

// A picture with more pixels than the pipeline decodes is too large, not damaged; its reason tells
// its pixels, not a file size it does not have (the file itself is a few bytes).
TEST(Intake, APictureOverThePixelLimitIsTooLarge)
{
    installUILanguage(QStringLiteral("en"));
    QTemporaryDir dir;
    struct Case
    {
        quint32 width, height;
        const char *reason; // the text shown, or none when the picture is taken
    };
    const Case cases[] = {
        {23170, 23170, nullptr},                           // 536,848,900 pixels: within the limit
        {23171, 23171, "Too large (537 megapixels)"},      // just over it
        {40000, 30000, "Too large (1200 megapixels)"},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QStringLiteral("%1x%2.png").arg(c.width).arg(c.height));
        Testing::writeFile(path, pngHeaderOf(c.width, c.height));
        const IntakeResult result = SourceFile::inspect(QUrl::fromLocalFile(path));
        const auto *rejected = std::get_if<IntakeResult::Rejected>(&result.value);
        if (!c.reason) {
            EXPECT_FALSE(rejected) << describe(result);
            continue;
        }
        ASSERT_TRUE(rejected) << describe(result);
        EXPECT_EQ(rejected->reason.stableString(), QStringLiteral("tooManyPixels:%1").arg(qint64(c.width) * c.height));
        EXPECT_EQ(rejected->reason.localizedText(), QString::fromUtf8(c.reason));
        EXPECT_EQ(rejected->byteSize, QFileInfo(path).size());
    }
}

// A name that is not UTF-8 is judged as its file is: its contents read by its bytes (sound alone in
// a movie container, a picture without an extension) and a link followed to a target of such a name.
TEST(Intake, NamesThatAreNotUTF8AreJudgedAsTheirFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray base = QFile::encodeName(dir.path());
    const auto copy = [&](const QString &from, const QByteArray &name) {
        std::error_code error;
        std::filesystem::copy_file(QFile::encodeName(from).toStdString(), (base + name).toStdString(), error);
        EXPECT_FALSE(error) << name.toStdString();
        return base + name;
    };
    const QByteArray sound = copy(intake(QStringLiteral("sound-only.mp4")), "/s\xe9.mp4");
    const QByteArray picture = copy(intake(QStringLiteral("image.png")), "/p\xff");
    const QByteArray tone = copy(intake(QStringLiteral("tone.wav")), "/t\xe9.wav");
    const QByteArray link = base + "/l\xe9";
    ASSERT_EQ(::symlink(tone.constData(), link.constData()), 0);

    const std::pair<QByteArray, std::string> cases[] = {
        {sound, "accepted public.mpeg-4 as audio, "},
        {picture, "accepted public.png as image, "},
        {link, "accepted com.microsoft.waveform-audio as audio, "},
    };
    for (const auto &[path, verdict] : cases) {
        struct stat st {};
        ASSERT_EQ(::stat(path.constData(), &st), 0);
        const IntakeResult result = SourceFile::inspect(QUrl::fromLocalFile(FileName::decode(path)));
        EXPECT_EQ(describe(result), verdict + std::to_string(st.st_size) + " bytes") << path.toStdString();
    }
    std::filesystem::remove_all(base.toStdString()); // Qt's own removal cannot name these files
}
