/*
 * Tests the path of a crash report from the gathered facts to the service: its JSON form, the
 * facts read from the system and the loaded images, the report written when a process dies, and
 * the upload of stored reports. Real crashes happen in a helper program run as a child process,
 * because they end the process they occur in. Parent and child meet in the queue folder on disk,
 * which is found by bundle ID, so each test uses a bundle ID of its own to keep its file counts
 * apart. Stored and posted reports are read back with readCrashReport.
 */
#include "kit/crash_context.h"
#include "kit/crash_payload.h"
#include "kit/crash_reporter.h"
#include "kit/keychain_box.h"
#include "platform/user_defaults.h"

#include "kit/crash_report_reader.h"
#include "kit/kit_test_support.h"
#include "support/elf_build_id.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <elf.h>
#include <pthread.h>
#include <sys/utsname.h>

#include <csignal>
#include <cstring>
#include <thread>

using namespace LarkmoorKit;
using LarkmoorKit::Testing::TestHttpServer;

namespace {

const QByteArray kCrashes = "/api/crashes";
const QString kCrashCategory = QStringLiteral("com.larkmoor.tamble.Crash");

// Leaves exception, threadName and the other optional fields it does not name unset, so tests can
// check that they are left out. The quotes in the second frame need JSON escaping, and the first
// return address and the default time do not fit in 32 bits. Callers pass small times such as 1, 2
// and 3 to tell reports apart.
CrashPayload samplePayload(qint64 occurredAt = 1700000000123)
{
    CrashPayload payload;
    payload.slug = QStringLiteral("tamble");
    payload.version = QStringLiteral("2.1");
    payload.build = QStringLiteral("57");
    payload.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    payload.installId = QStringLiteral("id-1");
    payload.kind = CrashPayload::Kind::signal;
    payload.signal = 11;
    payload.frames = {QStringLiteral("a"), QStringLiteral("b \"quoted\"")};
    payload.occurredAt = occurredAt;
    payload.returnAddresses = QList<quint64>{0x7fff12345678ULL, 1};
    payload.appUptimeMs = 42;
    return payload;
}

// Hidden files are listed too, so a leftover dot file would show up in the counts. Names begin
// with the time of the crash, so reports made at 1, 2 and 3 come back in that order. A missing
// folder gives an empty list.
QStringList queueEntries(const QString &bundleId)
{
    return QDir(CrashUploader::queueFolder(bundleId)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Port 0 lets the system pick a free port. The probe stops listening when it goes out of scope on
// return, so a connection to the returned address is refused at once instead of running into a
// timeout.
QUrl refusedUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
}

struct ChildRun
{
    // When status is CrashExit, code holds the number of the signal that ended the child, which is
    // what the tests compare with SIGSEGV and the like.
    QProcess::ExitStatus status;
    int code;
};

// Runs the helper to its end, or until the wait runs out. A caller that compares install IDs must
// pass a store and keep it, since the default is a fresh one for every call. The child's error
// output goes straight to that of the test run.
ChildRun runHelper(const QStringList &arguments, const Testing::OwnSecretStore &secrets = Testing::OwnSecretStore())
{
    QProcess process;
    process.setProcessEnvironment(secrets.environment());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(LARKMOORKIT_HELPER), arguments);
    process.waitForFinished(Tamble::Testing::kStateWaitMs);
    return {process.exitStatus(), process.exitCode()};
}

// A minimal 64-bit ELF image in memory: the header, two program headers and one GNU build-ID note.
struct FakeImage
{
    // Aligned to 8 because the ELF structures copied in hold 8-byte fields and are to be read in
    // place. The header takes bytes 0 to 63, the load segment's program header 64 to 119, the
    // note's 120 to 175, and the note itself starts at 256.
    alignas(8) unsigned char bytes[512] = {};

    explicit FakeImage(unsigned char elfClass, const QByteArray &buildId)
    {
        Elf64_Ehdr header = {};
        std::memcpy(header.e_ident, ELFMAG, SELFMAG);
        header.e_ident[EI_CLASS] = elfClass;
        header.e_machine = EM_X86_64;
        header.e_phoff = sizeof header;
        // Without a build ID the image has its load segment alone, and the constructor stops
        // before it writes a note.
        header.e_phnum = buildId.isEmpty() ? 1 : 2;
        std::memcpy(bytes, &header, sizeof header);
        Elf64_Phdr load = {};
        load.p_type = PT_LOAD;
        load.p_memsz = sizeof bytes;
        std::memcpy(bytes + sizeof header, &load, sizeof load);
        if (buildId.isEmpty())
            return;
        const size_t noteAt = 256;
        // The name size of 4 counts the zero byte that ends "GNU", which the copy below includes.
        // The ID then starts at 256 + 12 + 4 = 272.
        Elf64_Nhdr note = {4, Elf64_Word(buildId.size()), NT_GNU_BUILD_ID};
        std::memcpy(bytes + noteAt, &note, sizeof note);
        std::memcpy(bytes + noteAt + sizeof note, "GNU", 4);
        std::memcpy(bytes + noteAt + sizeof note + 4, buildId.constData(), size_t(buildId.size()));
        Elf64_Phdr notes = {};
        notes.p_type = PT_NOTE;
        // The load segment starts at virtual address 0, so the note's address equals its offset in
        // the buffer.
        notes.p_vaddr = noteAt;
        // For a 16-byte ID this is 12 + 4 + 16 = 32 bytes.
        notes.p_memsz = sizeof note + 4 + size_t(buildId.size());
        notes.p_align = 4;
        std::memcpy(bytes + sizeof header + sizeof load, &notes, sizeof notes);
    }
};

// Accepts upper-case digits alone but sets no rule for the version digit, because these values are
// build IDs written as UUIDs, not generated ones.
const QRegularExpression kUuidForm(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

// The image of the report named `name`, or none.
std::optional<BinaryImage> imageNamed(const CrashPayload &report, const QString &name)
{
    // A report without an image list is treated like one with an empty list.
    for (const BinaryImage &image : report.binaryImages.value_or(QList<BinaryImage>())) {
        if (image.name == name)
            return image;
    }
    return std::nullopt;
}

} // namespace

TEST(CrashPayloadTest, JsonLeavesAbsentFieldsOutAndReadsBack)
{
    CrashPayload payload = samplePayload();
    // The second image has an empty uuid, which must still be written because the reader insists
    // on the key, and no arch, which must be left out.
    payload.binaryImages = QList<BinaryImage>{{QStringLiteral("libc.so.6"), QStringLiteral("ab12"), 0x7f0000000000ULL, QStringLiteral("x86_64")},
                                              {QStringLiteral("odd"), QString(), 4096, std::nullopt}};
    payload.usedMemoryMB = 12.5;
    const QByteArray json = payload.toJson();
    // Searches the raw text, so this holds as long as no sample value contains the word itself.
    EXPECT_FALSE(json.contains("null"));
    EXPECT_FALSE(json.contains('\n'));
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(object.value(QStringLiteral("kind")).toString(), QStringLiteral("signal"));
    // Compared as an integer: the address must come through as a number with no digit lost.
    EXPECT_EQ(object.value(QStringLiteral("returnAddresses")).toArray().first().toInteger(), qint64(0x7fff12345678LL));
    EXPECT_FALSE(object.contains(QStringLiteral("exception")));
    EXPECT_FALSE(object.contains(QStringLiteral("threadName")));
    EXPECT_FALSE(object.value(QStringLiteral("binaryImages")).toArray().at(1).toObject().contains(QStringLiteral("arch")));
    // The full round trip: an optional field that was dropped, or written when unset, makes the
    // two payloads differ.
    EXPECT_EQ(Testing::readCrashReport(json), payload);

    // The eight keys every report carries are written even when their values are empty.
    CrashPayload bare;
    bare.kind = CrashPayload::Kind::exception;
    const QJsonObject bareObject = QJsonDocument::fromJson(bare.toJson()).object();
    for (const char *key : {"slug", "version", "build", "osVersion", "installId", "kind", "frames", "occurredAt"})
        EXPECT_TRUE(bareObject.contains(QLatin1StringView(key))) << key;
    EXPECT_EQ(bareObject.value(QStringLiteral("kind")).toString(), QStringLiteral("exception"));
    // Empty strings and an empty frame list still pass the strict reader, which asks for the keys
    // and their types and not for content.
    EXPECT_EQ(Testing::readCrashReport(bare.toJson()), bare);
}

TEST(CrashContextTest, NamesTheBuildIdOfA64BitImageInTheFormOfAUuid)
{
    // 16 bytes (the program's parts) whole; the first 16 of a SHA-1 ID's 20 (the system's
    // libraries); a shorter ID followed by zero bytes.
    const struct
    {
        const char *id;
        const char *uuid;
    } cases[] = {
        {"00112233445566778899aabbccddeeff", "00112233-4455-6677-8899-AABBCCDDEEFF"},
        {"0123456789abcdef0123456789abcdef01234567", "01234567-89AB-CDEF-0123-456789ABCDEF"},
        {"deadbeef01234567", "DEADBEEF-0123-4567-0000-000000000000"},
    };
    for (const auto &c : cases) {
        FakeImage image(ELFCLASS64, QByteArray::fromHex(c.id));
        // The buffer's own address goes in as the second argument, because the note's virtual
        // address of 256 counts from the start of the buffer.
        EXPECT_EQ(CrashContext::imageUUID(image.bytes, reinterpret_cast<quintptr>(image.bytes)), QString::fromLatin1(c.uuid))
            << c.id;
    }
    // Three images that must give no ID: one without a note, one marked as 32-bit although it has
    // a note, and one that does not start with the ELF magic bytes.
    FakeImage noId(ELFCLASS64, QByteArray());
    EXPECT_EQ(CrashContext::imageUUID(noId.bytes, reinterpret_cast<quintptr>(noId.bytes)), std::nullopt);
    FakeImage narrow(ELFCLASS32, QByteArray::fromHex("deadbeef01234567"));
    EXPECT_EQ(CrashContext::imageUUID(narrow.bytes, reinterpret_cast<quintptr>(narrow.bytes)), std::nullopt);
    // Sized like a 64-bit ELF header, so that reading a whole header from it stays inside the
    // array.
    const char notElf[64] = "#!/bin/sh";
    EXPECT_EQ(CrashContext::imageUUID(notElf, 0), std::nullopt);
}

TEST(CrashContextTest, SmallMappings)
{
    const struct
    {
        quint16 machine;
        // A null pointer means that no name is expected for this machine.
        const char *arch;
    } arches[] = {{EM_386, "i386"}, {EM_ARM, "arm"}, {EM_X86_64, "x86_64"}, {EM_AARCH64, "arm64"}, {EM_RISCV, nullptr}};
    for (const auto &c : arches)
        EXPECT_EQ(CrashContext::archName(c.machine), c.arch ? std::optional<QString>(QString::fromLatin1(c.arch)) : std::nullopt);
    // States 0 to 3 have names and 4 lies just past them. Index 5 does not stand for state 5: the
    // loop passes -1 there to cover a value below the range.
    const char *thermal[] = {"nominal", "fair", "serious", "critical", "unknown", "unknown"};
    for (int state = 0; state < 6; ++state)
        EXPECT_EQ(CrashContext::thermalStateName(state == 5 ? -1 : state), QString::fromLatin1(thermal[state]));
    // Both arguments are seconds and the result is milliseconds: 10.5 - 10.0 gives 500. A clock
    // that reads earlier than the start gives 0, not a negative time. 1.9 ms gives 1, so the
    // fraction is cut off and not rounded.
    EXPECT_EQ(CrashContext::uptimeMs(10.5, 10.0), 500);
    EXPECT_EQ(CrashContext::uptimeMs(9.0, 10.0), 0);
    EXPECT_EQ(CrashContext::uptimeMs(10.0019, 10.0), 1);
}

TEST(CrashContextTest, ReadsTheSystemAndTheLoadedImages)
{
    utsname name = {};
    ASSERT_EQ(uname(&name), 0);
    // uname reports the same kernel release by another route, which gives an expected value that
    // fits whatever machine runs the test.
    EXPECT_EQ(CrashContext::sysctlString(QStringLiteral("kernel.osrelease")), QString::fromUtf8(name.release));
    EXPECT_EQ(CrashContext::sysctlString(QStringLiteral("kernel.no_such_value")), std::nullopt);
    // Counted from /proc/sys this path leads to an existing file, so the nullopt shows that the
    // name was refused and not merely that nothing was found.
    EXPECT_EQ(CrashContext::sysctlString(QStringLiteral("../../etc/passwd")), std::nullopt);

    const QList<BinaryImage> images = CrashContext::binaryImages();
    ASSERT_FALSE(images.isEmpty());
    EXPECT_LE(images.size(), 256);
    // The program itself must come first: code that reads images.first() as the main executable,
    // such as the checks on the build ID below, relies on this order.
    EXPECT_EQ(images.first().name, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_NE(images.first().loadAddress, 0u);
    const bool anyLibc = std::any_of(images.begin(), images.end(), [](const BinaryImage &image) {
        return image.name.startsWith(QStringLiteral("libc.so"));
    });
    EXPECT_TRUE(anyLibc);
#if defined(__x86_64__)
    EXPECT_EQ(images.first().arch, QStringLiteral("x86_64"));
#endif
    // The argument caps the number of images returned.
    EXPECT_LE(CrashContext::binaryImages(1).size(), 1);

    const auto memory = CrashContext::memoryMB();
    ASSERT_TRUE(memory.has_value());
    EXPECT_GT(memory->first, 0.0);
    EXPECT_GE(memory->second, 0.0);

    // The program's own build ID, whole, as the crash reports name it.
    const QByteArray programId = Tamble::Testing::fileBuildId(QCoreApplication::applicationFilePath());
    // At exactly 16 bytes the ID fills a UUID with nothing cut off or padded, so the comparison
    // below covers all of it.
    ASSERT_EQ(programId.size(), 16);
    EXPECT_EQ(images.first().uuid, Tamble::Testing::uuidText(programId));
    // The snapshot is read after captureLaunch, which must have filled it with the same ID that
    // the image list gives.
    CrashContext::captureLaunch();
    EXPECT_EQ(CrashContext::launchSnapshot().mainExecutableUUID, images.first().uuid);
}

TEST(CrashContextTest, AThreadWithoutANameKeepsTheFieldAsItWas)
{
    CrashPayload named;
    CrashPayload unnamed;
    unnamed.threadName = QStringLiteral("given");
    // A thread of its own is used because fillExtended reads the name of the thread that calls it,
    // and renaming the test's main thread would outlast the test. The payloads are captured by
    // reference, so they may be read after the join and not before.
    std::thread worker([&] {
        pthread_setname_np(pthread_self(), "kit-worker");
        CrashContext::fillExtended(named);
        pthread_setname_np(pthread_self(), "");
        CrashContext::fillExtended(unnamed);
    });
    worker.join();
    EXPECT_EQ(named.threadName, QStringLiteral("kit-worker"));
    // An empty thread name must not overwrite the field, neither with an empty string nor with
    // nullopt.
    EXPECT_EQ(unnamed.threadName, QStringLiteral("given"));
    EXPECT_EQ(named.queueLabel, std::nullopt);
    EXPECT_TRUE(named.binaryImages.has_value());
    EXPECT_EQ(named.thermalState, QStringLiteral("unknown"));
    EXPECT_TRUE(named.locale.has_value());
}

TEST(CrashReporterTest, ExceptionReportsCarryTheNameReasonAndEveryReturnAddress)
{
    const AppConfig config = Testing::testConfig(QUrl(QStringLiteral("http://127.0.0.1:1")), QStringLiteral("com.example.crash.exc"));
    Testing::OwnSecretStore secrets;
    // Done before the reporter is built, so that the install ID in the report is the one this
    // store holds, as checked below.
    secrets.useHere();
    CrashContext::captureLaunch();
    const CrashReporter reporter(config);
    QStringList frames;
    QList<quint64> addresses;
    // 100 entries exceed the limit of 64 symbol lines. Addresses run from 1 to 100, so a missing
    // or shifted one would show in the comparison.
    for (int i = 0; i < 100; ++i) {
        frames.append(QString::number(i));
        addresses.append(quint64(i + 1));
    }
    const CrashPayload report = reporter.exceptionReport(QStringLiteral("Oops"), QString(), frames, addresses);
    // The reason is empty here, and the separator after the name stays.
    EXPECT_EQ(report.exception, QStringLiteral("Oops: "));
    EXPECT_EQ(report.kind, CrashPayload::Kind::exception);
    EXPECT_EQ(report.signal, std::nullopt);
    // Symbol lines stop after the first 64, while all 100 addresses are kept.
    EXPECT_EQ(report.frames, frames.mid(0, 64));
    EXPECT_EQ(report.returnAddresses, addresses);
    EXPECT_EQ(report.installId, secrets.installId(config.bundleId));
    // The length of a UUID in text form: 32 digits and 4 hyphens.
    EXPECT_EQ(report.installId.size(), 36);
    EXPECT_TRUE(report.appUptimeMs.has_value());
    EXPECT_TRUE(report.binaryImages.has_value());
}

TEST(CrashUploaderTest, PostsEachStoredReportAndKeepsWhatTheServiceDidNotTake)
{
    TestHttpServer server;
    // The replies are handed out in order, one for each report. The 201 and the 400 both lead to
    // removal, the first as taken and the second as refused; the 500 leaves its report in the
    // folder for a later flush.
    server.route(kCrashes, {TestHttpServer::Reply(201), TestHttpServer::Reply(500), TestHttpServer::Reply(400)});
    const AppConfig config = Testing::testConfig(server.baseUrl(), QStringLiteral("com.example.crash.flush"));
    const CrashUploader uploader(config);
    for (qint64 at : {1, 2, 3})
        uploader.persist(samplePayload(at));
    ASSERT_EQ(queueEntries(config.bundleId).size(), 3);
    // The file name starts with occurredAt, here 1.
    EXPECT_TRUE(queueEntries(config.bundleId).first().startsWith(QStringLiteral("1-")));

    ASSERT_TRUE(Testing::finishes(uploader.flush()));
    const auto requests = server.requests(kCrashes);
    ASSERT_EQ(requests.size(), 3);
    for (const auto &request : requests) {
        EXPECT_EQ(request.method, QByteArray("POST"));
        EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
        EXPECT_EQ(request.header("User-Agent"), QByteArray("Tamble/2.1 (build 57; LarkmoorKit)"));
        EXPECT_TRUE(Testing::readCrashReport(request.body).has_value());
    }
    // The one that met the 500 stays, byte for byte as it was sent.
    const QStringList left = queueEntries(config.bundleId);
    ASSERT_EQ(left.size(), 1);
    // The second request met the 500, so its body must equal the file that is left.
    EXPECT_EQ(Tamble::Testing::readFile(QDir(uploader.queueDir()).filePath(left.first())), requests.at(1).body);
}

TEST(CrashUploaderTest, WithoutNetworkEveryReportStaysAndEachIsLoggedOnce)
{
    const AppConfig config = Testing::testConfig(refusedUrl(), QStringLiteral("com.example.crash.offline"));
    const CrashUploader uploader(config);
    uploader.persist(samplePayload(1));
    uploader.persist(samplePayload(2));
    // Capture starts after the reports are stored, so the log holds what flush writes and nothing
    // from persist.
    Tamble::Testing::LogCapture log;
    ASSERT_TRUE(Testing::finishes(uploader.flush()));
    EXPECT_EQ(queueEntries(config.bundleId).size(), 2);
    // Two equal lines, one for each report: the first failure does not keep the second report from
    // being tried.
    EXPECT_EQ(log.texts(kCrashCategory, QtInfoMsg),
              QStringList(2, QStringLiteral("crash upload deferred: transport")));
}

TEST(CrashUploaderTest, AnEmptyOrMissingFolderSendsNothing)
{
    TestHttpServer server;
    server.route(kCrashes, TestHttpServer::Reply(201));
    const AppConfig config = Testing::testConfig(server.baseUrl(), QStringLiteral("com.example.crash.empty"));
    const CrashUploader uploader(config);
    Tamble::Testing::LogCapture log;
    ASSERT_TRUE(Testing::finishes(uploader.flush()));
    // The second flush runs with the folder gone, which must be as quiet as an empty one: no
    // request and no log line.
    ASSERT_TRUE(QDir(uploader.queueDir()).removeRecursively());
    ASSERT_TRUE(Testing::finishes(uploader.flush()));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(log.messages().isEmpty());
}

// A build configured without the maker's service, or a user who blanks its address, has reports
// kept and none posted: where a send is tried and fails, the failure is logged (see above).
TEST(CrashUploaderTest, WithoutAServiceNoReportIsSent)
{
    auto &defaults = Tamble::UserDefaults::standard();
    const QString key = QString::fromLatin1(kBackendBaseURLKey);
    QList<AppConfig> configs;
    // Removing the setting falls back to the built-in address, so that case has no service just
    // when the built-in address is empty. The blanked setting is tested in either build.
    if (defaultBackendBaseURL().isEmpty()) {
        defaults.remove(key);
        configs.append(AppConfig::make(QStringLiteral("tamble"), QString()));
    }
    // The setting must be in place before AppConfig::make is called, because the address in the
    // resulting config is what the loop checks.
    defaults.set(key, QString());
    configs.append(AppConfig::make(QStringLiteral("tamble"), QString()));
    // The settings object is shared by the whole process, so a blank address left behind would
    // reach later tests.
    defaults.remove(key);

    // Taken by value so that the bundle ID can be changed for the copy.
    for (AppConfig config : configs) {
        config.bundleId = QStringLiteral("com.example.crash.noservice");
        EXPECT_TRUE(config.backendBaseURL.isEmpty());
        const CrashUploader uploader(config);
        uploader.persist(samplePayload());
        Tamble::Testing::LogCapture log;
        ASSERT_TRUE(Testing::finishes(uploader.flush()));
        EXPECT_EQ(queueEntries(config.bundleId).size(), 1);
        // Silence is the point here: a refused connection would have logged a deferred upload.
        EXPECT_TRUE(log.messages().isEmpty());
        // Both rounds use the same bundle ID, so the folder is cleared to let the second one count
        // from zero again.
        ASSERT_TRUE(QDir(uploader.queueDir()).removeRecursively());
    }
}

TEST(CrashUploaderTest, AnyFileInTheFolderIsPostedAsItIs)
{
    TestHttpServer server;
    // The first flush meets the 500 and keeps the file, the second meets the 200 and removes it,
    // so a 200 counts as accepted just as a 201 does.
    server.route(kCrashes, {TestHttpServer::Reply(500), TestHttpServer::Reply(200)});
    const AppConfig config = Testing::testConfig(server.baseUrl(), QStringLiteral("com.example.crash.stray"));
    const CrashUploader uploader(config);
    Tamble::Testing::writeFile(QDir(uploader.queueDir()).filePath(QStringLiteral("notes.txt")), "not a report");
    ASSERT_TRUE(Testing::finishes(uploader.flush()));
    EXPECT_EQ(queueEntries(config.bundleId), QStringList{QStringLiteral("notes.txt")});
    ASSERT_TRUE(Testing::finishes(uploader.flush()));
    EXPECT_TRUE(queueEntries(config.bundleId).isEmpty());
    ASSERT_EQ(server.requests(kCrashes).size(), 2);
    EXPECT_EQ(server.requests(kCrashes).at(1).body, QByteArray("not a report"));
}

TEST(CrashReporterTest, AFatalSignalLeavesOneReportThatTheNextStartUploads)
{
    TestHttpServer server;
    server.route(kCrashes, TestHttpServer::Reply(201));
    const QString bundleId = QStringLiteral("com.example.crash.segv");
    const QString url = server.baseUrl().toString();
    const Testing::OwnSecretStore secrets;

    // The store is passed in so that the install ID the child wrote can be compared with the one
    // kept here.
    const ChildRun crashed = runHelper({QStringLiteral("crash"), QStringLiteral("load-then-segv"), url, bundleId}, secrets);
    EXPECT_EQ(crashed.status, QProcess::CrashExit);
    EXPECT_EQ(crashed.code, SIGSEGV);
    EXPECT_TRUE(server.requests(kCrashes).isEmpty()); // nothing stored yet when it started

    const QStringList stored = queueEntries(bundleId);
    ASSERT_EQ(stored.size(), 1);
    // The name is the time in milliseconds, a hyphen and a random (version 4) UUID in upper case,
    // which keeps two reports from the same millisecond apart.
    EXPECT_TRUE(stored.first().contains(QRegularExpression(
        QStringLiteral("^[0-9]+-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.json$"))))
        << stored.first().toStdString();
    const QByteArray bytes = Tamble::Testing::readFile(QDir(CrashUploader::queueFolder(bundleId)).filePath(stored.first()));
    const auto report = Testing::readCrashReport(bytes);
    ASSERT_TRUE(report.has_value()) << bytes.toStdString();
    EXPECT_EQ(report->kind, CrashPayload::Kind::signal);
    EXPECT_EQ(report->signal, SIGSEGV);
    EXPECT_EQ(report->slug, QStringLiteral("tamble"));
    EXPECT_EQ(report->version, QStringLiteral("2.1"));
    EXPECT_EQ(report->build, QStringLiteral("57"));
    EXPECT_EQ(report->installId, secrets.installId(bundleId));
    EXPECT_EQ(report->installId.size(), 36);
    EXPECT_FALSE(report->osVersion.isEmpty());
    EXPECT_FALSE(report->frames.isEmpty());
    EXPECT_LE(report->frames.size(), 64);
    ASSERT_TRUE(report->returnAddresses.has_value());
    EXPECT_FALSE(report->returnAddresses->isEmpty());
    EXPECT_TRUE(report->appUptimeMs.has_value());
    EXPECT_TRUE(report->osBuild.has_value());
    EXPECT_NEAR(double(report->occurredAt), double(QDateTime::currentMSecsSinceEpoch()), 60000.0);
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    // A report written for a signal lacks these keys altogether. The report of an uncaught
    // exception does carry the used memory, thermal state, thread name and locale, as the last
    // test shows.
    for (const char *key : {"usedMemoryMB", "freeMemoryMB", "thermalState", "threadName", "queueLabel", "locale",
                            "exception"})
        EXPECT_FALSE(object.contains(QLatin1StringView(key))) << key;
    // The program's build ID, and every loaded image with its own: also a library loaded after the
    // reporter was installed.
    const QString program = QStringLiteral(LARKMOORKIT_HELPER);
    // The expected ID is read from the program file on disk, independently of the crashed process.
    const QString programUuid = Tamble::Testing::uuidText(Tamble::Testing::fileBuildId(program));
    EXPECT_EQ(report->buildUuid, programUuid);
    ASSERT_TRUE(report->binaryImages.has_value());
    EXPECT_EQ(report->binaryImages->first().name, QFileInfo(program).fileName());
    EXPECT_EQ(report->binaryImages->first().uuid, programUuid);
    const auto libc = std::find_if(report->binaryImages->begin(), report->binaryImages->end(),
                                   [](const BinaryImage &image) { return image.name.startsWith(QStringLiteral("libc.so")); });
    // Must hold before libc is dereferenced below.
    ASSERT_NE(libc, report->binaryImages->end());
    EXPECT_TRUE(kUuidForm.match(libc->uuid).hasMatch()) << libc->uuid.toStdString();
    const QString library = QStringLiteral(KIT_TEST_LIBRARY);
    const QByteArray libraryId = Tamble::Testing::fileBuildId(library);
    // The library has a 20-byte ID on purpose: the report must name it by the first 16 bytes,
    // while the program's 16-byte ID is used whole.
    ASSERT_EQ(libraryId.size(), 20);
    const auto loaded = imageNamed(*report, QFileInfo(library).fileName());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->uuid, Tamble::Testing::uuidText(libraryId.first(16)));
    EXPECT_NE(loaded->loadAddress, 0u);

    // The next start posts it and, on a 201, removes it.
    const ChildRun next = runHelper({QStringLiteral("flush"), url, bundleId});
    EXPECT_EQ(next.status, QProcess::NormalExit);
    EXPECT_EQ(next.code, 0);
    ASSERT_EQ(server.requests(kCrashes).size(), 1);
    EXPECT_EQ(server.requests(kCrashes).first().body, bytes);
    EXPECT_TRUE(queueEntries(bundleId).isEmpty());
}

TEST(CrashReporterTest, SignalReportsKeepTheFirst64SymbolLinesAndAtMost128Addresses)
{
    const QString bundleId = QStringLiteral("com.example.crash.deep");
    const ChildRun crashed = runHelper({QStringLiteral("crash"), QStringLiteral("deep"), refusedUrl().toString(), bundleId});
    EXPECT_EQ(crashed.code, SIGSEGV);
    const QStringList stored = queueEntries(bundleId);
    ASSERT_EQ(stored.size(), 1);
    const auto report = Testing::readCrashReport(
        Tamble::Testing::readFile(QDir(CrashUploader::queueFolder(bundleId)).filePath(stored.first())));
    ASSERT_TRUE(report.has_value());
    // The two lists have separate limits: a deep stack fills the 64 symbol lines and still yields
    // more addresses than that, up to 128.
    EXPECT_EQ(report->frames.size(), 64);
    ASSERT_TRUE(report->returnAddresses.has_value());
    EXPECT_GT(report->returnAddresses->size(), 64);
    EXPECT_LE(report->returnAddresses->size(), 128);
}

// When a stack is used up, a handler has no room to run on it, and the process would die without a
// report. Alternate signal stacks belong to single threads, so threads started in different ways
// are tried.
TEST(CrashReporterTest, AStackOverflowOnAnyThreadLeavesAReport)
{
    // A thread the program starts itself and a pool thread Qt starts for it: both overflow their
    // stacks, and the handler still runs, on the thread's own signal stack.
    for (const char *how : {"overflow-thread", "overflow-pool"}) {
        const QString bundleId = QStringLiteral("com.example.crash.") + QString::fromLatin1(how);
        const ChildRun run = runHelper({QStringLiteral("crash"), QString::fromLatin1(how), refusedUrl().toString(), bundleId});
        EXPECT_EQ(run.status, QProcess::CrashExit) << how;
        EXPECT_EQ(run.code, SIGSEGV) << how;
        const QStringList stored = queueEntries(bundleId);
        ASSERT_EQ(stored.size(), 1) << how;
        const auto report = Testing::readCrashReport(
            Tamble::Testing::readFile(QDir(CrashUploader::queueFolder(bundleId)).filePath(stored.first())));
        ASSERT_TRUE(report.has_value()) << how;
        EXPECT_EQ(report->signal, SIGSEGV) << how;
        EXPECT_FALSE(report->frames.isEmpty()) << how;
    }
}

TEST(CrashReporterTest, EachListedSignalIsReportedAndOthersAreNot)
{
    const struct
    {
        // Also serves as the crash mode handed to the helper and as the end of the bundle ID.
        const char *how;
        int signal;
        // SIGTERM still ends the child, so its exit looks like the other one; the difference lies
        // in the queue folder, which must stay empty.
        bool reported;
    } cases[] = {{"abort", SIGABRT, true}, {"term", SIGTERM, false}};
    for (const auto &c : cases) {
        const QString bundleId = QStringLiteral("com.example.crash.") + QString::fromLatin1(c.how);
        const ChildRun run = runHelper({QStringLiteral("crash"), QString::fromLatin1(c.how), refusedUrl().toString(), bundleId});
        EXPECT_EQ(run.status, QProcess::CrashExit) << c.how;
        // Writing a report must not hide the cause: the child still dies from the signal that was
        // raised.
        EXPECT_EQ(run.code, c.signal) << c.how;
        const QStringList stored = queueEntries(bundleId);
        ASSERT_EQ(stored.size(), c.reported ? 1 : 0) << c.how;
        if (c.reported) {
            const auto report = Testing::readCrashReport(
                Tamble::Testing::readFile(QDir(CrashUploader::queueFolder(bundleId)).filePath(stored.first())));
            ASSERT_TRUE(report.has_value());
            EXPECT_EQ(report->signal, c.signal);
        }
    }
}

TEST(CrashReporterTest, AnUncaughtExceptionLeavesOneExceptionReport)
{
    const QString bundleId = QStringLiteral("com.example.crash.throw");
    const ChildRun crashed = runHelper({QStringLiteral("crash"), QStringLiteral("throw"), refusedUrl().toString(), bundleId});
    EXPECT_EQ(crashed.status, QProcess::CrashExit);
    // An uncaught exception ends in std::terminate, which aborts, and SIGABRT by itself would be
    // reported too, as the test above shows.
    EXPECT_EQ(crashed.code, SIGABRT);
    const QStringList stored = queueEntries(bundleId);
    ASSERT_EQ(stored.size(), 1); // the abort after it files no second report
    const QByteArray bytes = Tamble::Testing::readFile(QDir(CrashUploader::queueFolder(bundleId)).filePath(stored.first()));
    const auto report = Testing::readCrashReport(bytes);
    ASSERT_TRUE(report.has_value()) << bytes.toStdString();
    EXPECT_EQ(report->kind, CrashPayload::Kind::exception);
    // The type's readable name and the what() text, joined in the same way as the name and reason
    // in exceptionReport.
    EXPECT_EQ(report->exception, QStringLiteral("std::runtime_error: boom"));
    // The process died from SIGABRT, but the report describes the exception and so has no signal
    // key.
    EXPECT_FALSE(QJsonDocument::fromJson(bytes).object().contains(QStringLiteral("signal")));
    EXPECT_FALSE(report->frames.isEmpty());
    ASSERT_TRUE(report->binaryImages.has_value());
    EXPECT_FALSE(report->binaryImages->isEmpty());
    EXPECT_TRUE(report->usedMemoryMB.has_value());
    EXPECT_TRUE(report->threadName.has_value());
    EXPECT_TRUE(report->locale.has_value());
    EXPECT_EQ(report->thermalState, QStringLiteral("unknown"));
}
