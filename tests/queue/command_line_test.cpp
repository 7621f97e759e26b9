// `tamble convert --preset NAME FILE...` run as the built program, in a home of its own.
#include "queue/command_line.h"
#include "engine/batch_revert.h"
#include "engine/staging_owner.h"
#include "queue/running_batch_lock.h"
#include "store/conversion_history.h"
#include "store/persistence_controller.h"
#include "store/preset_identity.h"
#include "platform/file_name.h"
#include "platform/user_defaults.h"
#include "store/preset.h"
#include "store/preset_store.h"
#include "support/engine_jobs.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <zip.h>

#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Tamble;
using Tamble::Testing::fixturePath;
using Tamble::Testing::readFile;
using Tamble::Testing::writeFile;

namespace {

struct ProgramRun
{
    int status = -1;
    QString out;
    QString err;
    QByteArray outBytes; // standard output as it was written
};

// Where the program's standard output goes: to the test, or into a pipe whose reader is gone (as
// in `tamble convert ... | head -c0`).
enum class Output { read, closed };

// A picture of noise, which no encoder makes small.
void writeNoise(const QString &path, int width, int height, int seed, const char *format = "JPG")
{
    QImage image(width, height, QImage::Format_RGB888);
    quint32 state = quint32(seed) * 2654435761u + 1u;
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width * 3; ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = uchar(state >> 24);
        }
    }
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(image.save(path, format, 95)) << path.toStdString();
}

// A PNG whose header reads but whose pixels do not: taken in, yet nothing can be drawn of it.
void writeBrokenPNG(const QString &path)
{
    const auto chunk = [](const QByteArray &type, const QByteArray &data) {
        quint32 crc = 0xffffffffu;
        for (const char byte : type + data) {
            crc ^= quint8(byte);
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        crc ^= 0xffffffffu;
        const auto big = [](quint32 v) {
            const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
            return QByteArray(bytes, 4);
        };
        return big(quint32(data.size())) + type + data + big(crc);
    };
    const QByteArray header = QByteArray::fromHex("00000020" "00000020" "0802000000"); // 32 x 32 RGB, 8 bits
    writeFile(path, QByteArray::fromHex("89504e470d0a1a0a") + chunk("IHDR", header)
                        + chunk("IDAT", QByteArray::fromHex("789c") + QByteArray("not deflate at all ").repeated(8))
                        + chunk("IEND", {}));
}

// The room a file takes on a page-based file system.
qint64 pagesOf(const QString &path)
{
    return (QFileInfo(path).size() + 4095) / 4096 * 4096;
}

class CommandLineRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // The program reads its settings from here; onboarding is done unless a test says otherwise.
        setOnboarded(true);
    }

    void setOnboarded(bool done)
    {
        writeFile(m_home.filePath(QStringLiteral(".config/larkmoor/tamble.conf")),
                  QByteArray("[General]\ntamble.onboardingCompleted=") + (done ? "true" : "false") + "\n");
    }

    QString copy(const QString &fixture, const QString &name)
    {
        const QString target = m_home.filePath(QStringLiteral("files/") + name);
        QDir().mkpath(QFileInfo(target).path());
        EXPECT_TRUE(QFile::copy(fixturePath(fixture), target)) << fixture.toStdString();
        return target;
    }

    // The program's environment: this test's home and folders, English, no display.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = m_home.path();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        // The runtime folder stays this process's own, so a lock held here is seen there.
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    // extra: variables set for this run on top of the test's own.
    ProgramRun run(const QStringList &arguments, const QProcessEnvironment &extra = {},
                   const QString &program = QStringLiteral(TAMBLE_EXECUTABLE), Output output = Output::read)
    {
        QProcessEnvironment env = environment();
        env.insert(extra);

        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_home.filePath(QStringLiteral("files")));
        QDir().mkpath(process.workingDirectory());
        if (output == Output::closed) {
            process.setChildProcessModifier([] {
                int ends[2];
                if (::pipe(ends) == 0) {
                    ::close(ends[0]);
                    ::dup2(ends[1], STDOUT_FILENO);
                    ::close(ends[1]);
                }
            });
        }
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(180000));
        ProgramRun result;
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.outBytes = process.readAllStandardOutput();
        result.out = QString::fromUtf8(result.outBytes);
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    static QStringList convert(const QString &preset, const QStringList &files)
    {
        return QStringList{QStringLiteral("convert"), QStringLiteral("--preset"), preset} + files;
    }

    // The store the program reads and writes, as its first run makes it.
    QString storeFile() const { return m_home.filePath(QStringLiteral(".local/share/Tamble/tamble.sqlite")); }

    // Saves a preset into the program's store, as the presets window would.
    void addPreset(const QString &name, const ConvertRecipe &recipe)
    {
        PersistenceController controller(false, storeFile());
        ASSERT_FALSE(controller.usingInMemoryFallback());
        UserDefaults defaults(m_home.filePath(QStringLiteral("presets.conf")));
        PresetStore presets(&controller.container().mainContext(), defaults);
        ASSERT_TRUE(presets.add(QUuid::createUuid(), name, QStringLiteral("gear"), recipe).has_value());
    }

    // The history's records as the program left them: sources, outputs and the stored reason.
    struct Recorded
    {
        QStringList sources;
        QStringList outputs;
        QString reason; // empty for a converted file
    };
    QList<Recorded> recorded()
    {
        PersistenceController controller(false, storeFile());
        QList<Recorded> out;
        for (ConversionRecord *record : controller.container().mainContext().fetchRecords({}).value_or(QList<ConversionRecord *>()))
            out.append({record->sourcePaths(), record->outputPaths(), record->skipReasonRaw().value_or(QString())});
        return out;
    }

    // Runs the program in a mount namespace of its own, where `disk` is a fresh file system of
    // `bytes` bytes into which the files of `filled` are copied first; afterwards `entries` lists
    // what the disk holds (hidden entries too), as paths below it. None when this machine lets no
    // such namespace be made (neither root nor unprivileged user namespaces).
    struct SmallDiskRun
    {
        ProgramRun run;
        QStringList entries;
    };
    std::optional<SmallDiskRun> runOnSmallDisk(qint64 bytes, const QString &filled, const QString &disk,
                                               const QStringList &arguments)
    {
        if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("--user"), QStringLiteral("--map-root-user"),
                                                          QStringLiteral("--mount"), QStringLiteral("true")}) != 0)
            return std::nullopt;
        QDir().mkpath(disk);
        const QString listing = m_home.filePath(QStringLiteral("listing"));
        QFile::remove(listing);
        const QString script = QStringLiteral(
            "mount -t tmpfs -o size=\"$1\" tamble-test \"$2\" && cp -a \"$3\"/. \"$2\"/ || exit 99\n"
            "disk=$2 listing=$4; shift 4\n"
            "\"$@\"; status=$?\n"
            "(cd \"$disk\" && find . -mindepth 1 | sort) > \"$listing\"\n"
            "exit $status\n");
        SmallDiskRun result;
        result.run = run(QStringList{QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                                     QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                                     QString::number(bytes), disk, filled, listing, QStringLiteral(TAMBLE_EXECUTABLE)}
                             + arguments,
                         {}, QStringLiteral("unshare"));
        EXPECT_NE(result.run.status, 99) << "the disk could not be made: " << result.run.err.toStdString();
        for (const QString &line : QString::fromUtf8(Tamble::Testing::readFile(listing)).split(u'\n', Qt::SkipEmptyParts))
            result.entries.append(line.mid(2));
        return result;
    }

    QTemporaryDir m_home;
};

} // namespace

TEST(CommandLineArguments, AStartOfTheWindowNamesEveryFileItIsGivenWhetherOrNotItIsThere)
{
    // Read against the working folder, as the shell gave them; none of them need exist.
    const QString here = QDir::currentPath();
    const auto local = [&](const QString &relative) { return QUrl::fromLocalFile(QDir::cleanPath(here + u'/' + relative)); };
    struct Case
    {
        QStringList arguments;
        QList<QUrl> files;
    };
    const Case cases[] = {
        {{QStringLiteral("missing.jpg")}, {local(QStringLiteral("missing.jpg"))}},
        {{QStringLiteral("Notes: draft.pdf"), QStringLiteral("photo:1.jpg"), QStringLiteral("a:b.jpg")},
         {local(QStringLiteral("Notes: draft.pdf")), local(QStringLiteral("photo:1.jpg")), local(QStringLiteral("a:b.jpg"))}},
        {{QStringLiteral("sub/../Ordner mit Ä/x.png"), QStringLiteral("/no/such folder")},
         {local(QStringLiteral("Ordner mit Ä/x.png")), QUrl::fromLocalFile(QStringLiteral("/no/such folder"))}},
        {{QStringLiteral("file:///no/such%20folder/x.jpg"), QStringLiteral("FILE:///tmp/a b.jpg")},
         {QUrl::fromLocalFile(QStringLiteral("/no/such folder/x.jpg")), QUrl::fromLocalFile(QStringLiteral("/tmp/a b.jpg"))}},
        // Options are left to the program; after "--" everything is a file, "-" names included.
        {{QStringLiteral("--verbose"), QStringLiteral("a.jpg"), QStringLiteral("--"), QStringLiteral("-dash.jpg"),
          QStringLiteral("--")},
         {local(QStringLiteral("a.jpg")), local(QStringLiteral("-dash.jpg")), local(QStringLiteral("--"))}},
        // Another machine's file, and an empty argument, name no file here.
        {{QStringLiteral("file://elsewhere/x.jpg"), QString()}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u'|').toStdString());
        EXPECT_EQ(CommandLine::openedFiles(QStringList{QStringLiteral("tamble")} + c.arguments), c.files);
    }
}

TEST(CommandLineArguments, AMistypedCommandOrAnUnknownOptionIsAMistakeAndFilesThereOrNotAreNot)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString photo = folder.filePath(QStringLiteral("photo.jpg"));
    writeFile(photo, "not really a photo");
    // A name that is not UTF-8, as the launcher decodes it, names the file it came from.
    const QByteArray rawName = QFile::encodeName(folder.path()).append("/caf\xe9");
    const int raw = ::open(rawName.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(raw, 0);
    ::close(raw);
    const QString previous = QDir::currentPath();
    const auto restore = qScopeGuard([&] {
        QDir::setCurrent(previous);
        ::unlink(rawName.constData());
    });
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    struct Case
    {
        QStringList arguments;
        bool mistaken;
    };
    const Case cases[] = {
        {{QStringLiteral("conver"), QStringLiteral("--preset"), QStringLiteral("To PNG"), QStringLiteral("photo.jpg")}, true},
        {{QStringLiteral("Convert"), QStringLiteral("photo.jpg")}, true},
        {{QStringLiteral("--preset"), QStringLiteral("To PNG"), QStringLiteral("photo.jpg")}, true},
        {{QStringLiteral("photo.jpg"), QStringLiteral("--preset=To PNG")}, true},
        {{QStringLiteral("-"), QStringLiteral("photo.jpg")}, true},
        {{QStringLiteral("missing.jpg"), QStringLiteral("photo.jpg")}, true},
        {{QStringLiteral("photo.jpg"), QStringLiteral("missing.jpg")}, false},
        {{photo}, false},
        {{FileName::decode("caf\xe9")}, false},
        {{}, false},
        {{QStringLiteral("./missing.jpg")}, false},
        {{QStringLiteral("/no/such folder")}, false},
        {{QStringLiteral("file:///no/such%20folder/x.jpg")}, false},
        {{QStringLiteral("--"), QStringLiteral("conver"), QStringLiteral("--preset")}, false},
        {{QStringLiteral("--version")}, false},
        {{QStringLiteral("--help"), QStringLiteral("photo.jpg")}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u'|').toStdString());
        EXPECT_EQ(CommandLine::isMistakenStart(QStringList{QStringLiteral("tamble")} + c.arguments), c.mistaken);
    }
}

TEST_F(CommandLineRun, AMistypedCommandIsAUsageErrorThatConvertsNothing)
{
    copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    const QString usage = QStringLiteral("Usage: tamble convert --preset NAME FILE...");
    const QStringList cases[] = {
        {QStringLiteral("conver"), QStringLiteral("--preset"), QStringLiteral("To PNG"), QStringLiteral("photo.jpg")},
        {QStringLiteral("--preset"), QStringLiteral("To PNG"), QStringLiteral("photo.jpg")},
    };
    for (const QStringList &arguments : cases) {
        const ProgramRun result = run(arguments);
        EXPECT_EQ(result.status, Tamble::CommandLine::usage) << arguments.join(u' ').toStdString();
        EXPECT_EQ(result.err.trimmed(), usage);
        EXPECT_TRUE(result.out.isEmpty());
        EXPECT_EQ(QDir(m_home.filePath(QStringLiteral("files"))).entryList(QDir::Files), QStringList{QStringLiteral("photo.jpg")});
    }
}

TEST_F(CommandLineRun, ConvertsFilesEndToEndWithAFactoryPreset)
{
    const QString jpeg = copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("beach day.jpg"));
    copy(QStringLiteral("images/cmyk.jpg"), QStringLiteral("print.jpg"));

    // A relative name counts from the working folder.
    const ProgramRun result = run(convert(QStringLiteral("To PNG"), {jpeg, QStringLiteral("print.jpg")}));
    ASSERT_EQ(result.status, 0) << result.err.toStdString();
    const QString folder = QFileInfo(jpeg).path();
    const QStringList expected{folder + QStringLiteral("/beach day.png"), folder + QStringLiteral("/print.png")};
    QStringList printed = result.out.split(u'\n', Qt::SkipEmptyParts);
    printed.sort(); // in the order the run's report lists them
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(result.err.trimmed(), QStringLiteral("Converted 2 files."));
    for (const QString &output : expected) {
        QFile file(output);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << output.toStdString();
        EXPECT_TRUE(file.read(8).startsWith("\x89PNG")) << output.toStdString();
    }
}

TEST_F(CommandLineRun, EveryRefusalHasItsMessageAndExitStatus)
{
    const QString jpeg = copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    const QString pdf = copy(QStringLiteral("pdf/plain.pdf"), QStringLiteral("b.pdf"));
    const QString toPNG = QStringLiteral("To PNG");

    struct Case
    {
        const char *what;
        QStringList arguments;
        int status;
        QString message;
    };
    const QList<Case> cases{
        {"no preset", {QStringLiteral("convert"), jpeg}, Tamble::CommandLine::usage,
         QStringLiteral("Usage: tamble convert --preset NAME FILE...")},
        {"unknown option", {QStringLiteral("convert"), QStringLiteral("--fast"), QStringLiteral("--preset"), toPNG, jpeg},
         Tamble::CommandLine::usage, QStringLiteral("Usage: tamble convert --preset NAME FILE...")},
        {"unknown preset", convert(QStringLiteral("No Such Preset"), {jpeg}), Tamble::CommandLine::unknownPreset,
         QStringLiteral("There is no preset named “No Such Preset”.")},
        {"no files", convert(toPNG, {}), Tamble::CommandLine::noFiles, QStringLiteral("None of the given items is a file.")},
        {"a PDF for an image preset", convert(toPNG, {pdf}), Tamble::CommandLine::presetDoesNotApply,
         QStringLiteral("The preset does not apply to any of the given files.")},
        {"converted", convert(toPNG, {jpeg}), Tamble::CommandLine::converted, QStringLiteral("Converted 1 file.")},
        {"converted already", convert(toPNG, {jpeg}), Tamble::CommandLine::nothingToConvert,
         QStringLiteral("Nothing to convert: every file was skipped.")},
    };
    for (const Case &c : cases) {
        const ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.what << ": " << result.err.toStdString();
        // The closing message follows the lines of the files that gave no output.
        EXPECT_EQ(result.err.trimmed().section(u'\n', -1), c.message) << c.what;
    }

    {
        RunningBatchLock windowRuns;
        ASSERT_TRUE(windowRuns.hold());
        const ProgramRun result = run(convert(toPNG, {copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("c.jpg"))}));
        EXPECT_EQ(result.status, Tamble::CommandLine::busy);
        EXPECT_EQ(result.err.trimmed(),
                  QStringLiteral("Tamble is converting another batch. Try again when it has finished."));
        EXPECT_FALSE(QFileInfo::exists(m_home.filePath(QStringLiteral("files/c.png"))));
    }

    setOnboarded(false);
    const ProgramRun notReady = run(convert(toPNG, {jpeg}));
    EXPECT_EQ(notReady.status, Tamble::CommandLine::notReady);
    EXPECT_EQ(notReady.err.trimmed(), QStringLiteral("Open Tamble once and finish setting it up first."));
}

TEST_F(CommandLineRun, HelpVersionAndThePresetListAnswerWithoutADisplay)
{
    // No display is set: a start that brought up window machinery would fail here.
    struct Case
    {
        QStringList arguments;
        QString printed;
    };
    const QList<Case> cases{
        {{QStringLiteral("--help")}, QStringLiteral("Usage: tamble [FILE...]")},
        {{QStringLiteral("--version")}, QStringLiteral("Tamble ")},
        {{QStringLiteral("convert"), QStringLiteral("--help")}, QStringLiteral("Usage: tamble convert --preset NAME")},
    };
    // Nor do they need a session bus, load the program's parts or their libraries (the media
    // libraries, Qt Quick), or leave anything in the home. The dynamic linker lists what it loads.
    QTemporaryDir loads;
    ASSERT_TRUE(loads.isValid());
    QProcessEnvironment light;
    light.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    light.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    light.insert(QStringLiteral("LD_DEBUG_OUTPUT"), loads.filePath(QStringLiteral("loaded")));
    const auto homeFiles = [this] {
        QStringList files;
        QDirIterator it(m_home.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        files.sort();
        return files;
    };
    QDir().mkpath(m_home.filePath(QStringLiteral("files"))); // the runs' working folder
    const QStringList before = homeFiles();
    for (const Case &c : cases) {
        const std::string command = c.arguments.join(u' ').toStdString();
        const ProgramRun result = run(c.arguments, light);
        EXPECT_EQ(result.status, 0) << command << ": " << result.err.toStdString();
        EXPECT_TRUE(result.out.startsWith(c.printed)) << result.out.toStdString();
        EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();

        QString loaded;
        for (const QFileInfo &log : QDir(loads.path()).entryInfoList(QDir::Files)) {
            QFile file(log.filePath());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            loaded += QString::fromUtf8(file.readAll());
            file.remove();
        }
        EXPECT_TRUE(loaded.contains(QStringLiteral("libQt6Core"))) << command << ": the loader's list was not written";
        for (const QString &library : {QStringLiteral("tamble-convert"), QStringLiteral("tamble-window"),
                                      QStringLiteral("libvips"), QStringLiteral("libavcodec"), QStringLiteral("libQt6Quick"),
                                      QStringLiteral("libQt6DBus")})
            EXPECT_FALSE(loaded.contains(library)) << command << " loaded " << library.toStdString();
    }
    EXPECT_EQ(homeFiles(), before) << "the help and the version leave the home as it was";

    const ProgramRun list = run({QStringLiteral("convert"), QStringLiteral("--list-presets")});
    ASSERT_EQ(list.status, 0) << list.err.toStdString();
    QList<QUuid> ids;
    QStringList gifKinds;
    for (const QString &line : list.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        ASSERT_EQ(fields.size(), 3) << line.toStdString();
        ids.append(QUuid(fields[0]));
        EXPECT_FALSE(ids.last().isNull()) << line.toStdString();
        EXPECT_FALSE(fields[1].isEmpty()) << "every preset says what it takes: " << line.toStdString();
        if (fields[2] == QStringLiteral("GIF"))
            gifKinds.append(fields[1]);
    }
    // The fourteen built-in presets come first, then the format targets of every kind.
    ASSERT_GT(ids.size(), 14);
    QList<QUuid> builtIn;
    for (int ordinal = 1; ordinal <= 14; ++ordinal)
        builtIn.append(PresetIdentity::factoryPresetID(ordinal));
    EXPECT_EQ(ids.mid(0, 14), builtIn);
    EXPECT_EQ(gifKinds, (QStringList{QStringLiteral("Images"), QStringLiteral("Videos")}));
}

namespace {

// The names of the libraries the dynamic loader opened during a run with `env` set by loaderLog().
QString loadedLibraries(const QTemporaryDir &logs)
{
    QString loaded;
    for (const QFileInfo &log : QDir(logs.path()).entryInfoList(QDir::Files)) {
        QFile file(log.filePath());
        if (file.open(QIODevice::ReadOnly))
            loaded += QString::fromUtf8(file.readAll());
        file.remove();
    }
    return loaded;
}

QProcessEnvironment loaderLog(const QTemporaryDir &logs)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), logs.filePath(QStringLiteral("loaded")));
    return env;
}

} // namespace

TEST_F(CommandLineRun, FFmpegIsLoadedOnlyForVideosAndPopplerAndQpdfOnlyForPDFs)
{
    struct Case
    {
        const char *preset;
        QString file;
        bool needsFFmpeg;
        bool needsPDF;
        bool needsImageLibraries;
        bool needsQtGui; // and Qt D-Bus, which Qt Gui needs
        bool needsFilters; // libavfilter, and the libraries only it brings (Vulkan, libplacebo, speech)
        bool needsHeif = false; // libheif and its codecs, for HEIC and AVIF read or written
    };
    ConvertRecipe toAVIF = PresetSpec::all().at(1).recipe;
    toAVIF.output = ConvertRecipe::Output::type(QStringLiteral("public.avif"));
    addPreset(QStringLiteral("Web AVIF"), toAVIF);
    const Case cases[] = {
        {"To PNG", copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg")), false, false, true, false, false},
        // A photo for the web: turned to sRGB, tagged and stripped without Qt's colour code.
        {"Web Image", copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("web.jpg")), false, false, true, false, false},
        // A folder of pictures: nothing in it is a video by its name either.
        {"To PNG", QFileInfo(copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("photos/photo.jpg"))).path(), false,
         false, true, false, false},
        {"Email", copy(QStringLiteral("pdf/a4-pages.pdf"), QStringLiteral("pages.pdf")), false, true, true, true, false},
        // A still of a video is written by the image code, its picture turned and scaled by filters.
        {"JPG (frame)", copy(QStringLiteral("media/h264_aac.mp4"), QStringLiteral("clip.mp4")), true, false, true, true,
         true},
        // A stream copy filters nothing.
        {"Remux to MP4", copy(QStringLiteral("media/clip.mov"), QStringLiteral("movie.mov")), true, false, false, false,
         false},
        // HEIF is read and written through libheif, which loads when a picture needs it.
        {"Web Image", copy(QStringLiteral("images/photo.heic"), QStringLiteral("phone.heic")), false, false, true, false,
         false, true},
        {"Web AVIF", copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("avif.jpg")), false, false, true, false,
         false, true},
    };
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    for (const Case &c : cases) {
        const ProgramRun result = run(convert(QString::fromUtf8(c.preset), {c.file}), loaderLog(logs));
        EXPECT_EQ(result.status, 0) << c.preset << ": " << result.err.toStdString();
        EXPECT_EQ(result.out.count(u'\n'), 1) << c.preset << ": " << result.out.toStdString();
        const QString loaded = loadedLibraries(logs);
        EXPECT_TRUE(loaded.contains(QStringLiteral("tamble-convert.so"))) << c.preset;
        for (const char *library : {"tamble-media.so", "libavcodec"})
            EXPECT_EQ(loaded.contains(QString::fromLatin1(library)), c.needsFFmpeg) << c.preset << ": " << library;
        for (const char *library : {"libavfilter", "libplacebo", "libvulkan", "libflite"})
            EXPECT_EQ(loaded.contains(QString::fromLatin1(library)), c.needsFilters) << c.preset << ": " << library;
        // Any poppler: libvips' own modules (its PDF loader through poppler-glib among them) stay
        // unloaded too.
        for (const char *library : {"tamble-pdf.so", "libpoppler", "libqpdf"})
            EXPECT_EQ(loaded.contains(QString::fromLatin1(library)), c.needsPDF) << c.preset << ": " << library;
        // A remux maps no image library, nor the hundred libraries behind libvips (FFmpeg brings
        // libwebp of its own).
        EXPECT_EQ(loaded.contains(QStringLiteral("libvips")), c.needsImageLibraries) << c.preset;
        for (const char *library : {"libraw", "libheif", "libexif", "libzip"})
            EXPECT_TRUE(c.needsImageLibraries || !loaded.contains(QString::fromLatin1(library)))
                << c.preset << ": " << library;
        // Nor does a picture that is not HEIF map libheif and its codecs. (A preset named as a format
        // target is, which lists the targets, HEIC and AVIF among them when libheif writes them;
        // FFmpeg brings AV1 and HEVC encoders of its own.)
        if (!c.needsFFmpeg && !c.needsPDF) {
            for (const char *library : {"libheif", "vips-heif", "libx265", "libaom"})
                EXPECT_EQ(loaded.contains(QString::fromLatin1(library)), c.needsHeif) << c.preset << ": " << library;
        }
        for (const char *module : {"vips-poppler", "vips-magick", "vips-openslide", "vips-jxl"})
            EXPECT_FALSE(loaded.contains(QString::fromLatin1(module))) << c.preset << ": " << module;
        // The command line talks to no other instance: the socket code, and Qt Network with its
        // libraries, stay out of every run.
        EXPECT_FALSE(loaded.contains(QStringLiteral("libQt6Network"))) << c.preset;
        // A picture that goes through libvips alone, and a remux, map no Qt Gui, nor the GL libraries
        // behind it; nor Qt D-Bus, libdbus and the libraries behind that: a media run asks the system
        // bus to hold off sleep only once it has gone on for a while, and for the power mode only
        // when it encodes video.
        for (const char *library : {"libQt6Gui", "libGLX", "libOpenGL", "libQt6DBus", "libdbus-1"})
            EXPECT_TRUE(c.needsQtGui || !loaded.contains(QString::fromLatin1(library))) << c.preset << ": " << library;
    }
}

TEST_F(CommandLineRun, WithoutTheMediaAndPDFPartsImagesConvertAndAPDFFailsNamingItsPart)
{
    // The program and its command-line part laid out as installed, without the media and PDF parts.
    const QDir built = QFileInfo(QStringLiteral(TAMBLE_EXECUTABLE)).dir();
    const QString partsFolder = built.relativeFilePath(QFileInfo(QStringLiteral(TAMBLE_CONVERT_PART)).path());
    const QString program = m_home.filePath(QStringLiteral("program/bin/tamble"));
    const QString parts = QDir::cleanPath(QFileInfo(program).path() + u'/' + partsFolder);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()) && QDir().mkpath(parts));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TAMBLE_EXECUTABLE), program));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TAMBLE_CONVERT_PART), parts + QStringLiteral("/tamble-convert.so")));

    const QString jpeg = copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    const ProgramRun image = run(convert(QStringLiteral("To PNG"), {jpeg}), {}, program);
    EXPECT_EQ(image.status, 0) << image.err.toStdString();
    EXPECT_EQ(image.out, m_home.filePath(QStringLiteral("files/photo.png")) + u'\n');

    const QString pdf = copy(QStringLiteral("pdf/a4-pages.pdf"), QStringLiteral("pages.pdf"));
    const ProgramRun document = run(convert(QStringLiteral("Email"), {pdf}), {}, program);
    EXPECT_NE(document.status, 0);
    EXPECT_TRUE(document.out.isEmpty()) << document.out.toStdString();
    EXPECT_TRUE(document.err.contains(parts + QStringLiteral("/tamble-pdf.so"))) << document.err.toStdString();
}

TEST_F(CommandLineRun, AnAmbiguousNameIsRefusedWithItsCandidatesAndAnIdentifierPicksOne)
{
    const QString jpeg = copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    const ProgramRun refused = run(convert(QStringLiteral("GIF"), {jpeg}));
    EXPECT_EQ(refused.status, Tamble::CommandLine::ambiguousPreset);
    EXPECT_TRUE(refused.out.isEmpty());
    QStringList lines = refused.err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << refused.err.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("More than one preset is named “GIF”; name one by its identifier:"));
    EXPECT_FALSE(QFileInfo::exists(m_home.filePath(QStringLiteral("files/a.gif"))));

    const QString imageGIF = lines[1].section(u'\t', 0, 0);
    EXPECT_EQ(lines[1].section(u'\t', 1), QStringLiteral("Images\tGIF"));
    EXPECT_EQ(lines[2].section(u'\t', 1), QStringLiteral("Videos\tGIF"));
    const ProgramRun picked = run(convert(imageGIF, {jpeg}));
    ASSERT_EQ(picked.status, 0) << picked.err.toStdString();
    EXPECT_EQ(picked.out, m_home.filePath(QStringLiteral("files/a.gif")) + u'\n');
}

TEST_F(CommandLineRun, EveryFileWithoutAnOutputIsNamedWithItsReasonAndOnlyAlreadyDoneOnesPass)
{
    const QString done = copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("done.jpg"));
    ASSERT_EQ(run(convert(QStringLiteral("To PNG"), {done})).status, 0);
    const QString fresh = copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("fresh.jpg"));
    const QString missing = m_home.filePath(QStringLiteral("files/missing.jpg"));
    const QString damaged = m_home.filePath(QStringLiteral("files/damaged.jpg"));
    writeFile(damaged, QByteArray("\xff\xd8\xff\xe0") + QByteArray(" not a picture at all"));
    const QString attached = copy(QStringLiteral("pdf/embedded-file.pdf"), QStringLiteral("attached.pdf"));
    const QString blob = m_home.filePath(QStringLiteral("files/blob"));
    writeFile(blob, QByteArray("\x01\x02\x03\x7f binary, of no known kind"));

    struct Case
    {
        const char *what;
        QStringList files;
        int status;
        QStringList named; // the files stderr gives a line of their own
        QString summary;   // the last line of stderr
    };
    const QString nothing = QStringLiteral("Nothing to convert: every file was skipped.");
    const QList<Case> cases{
        // Files that failed are told apart from skipped ones, even when nothing was left to convert.
        {"a missing file alone", {missing}, Tamble::CommandLine::notAllConverted, {missing},
         QStringLiteral("Converted 0 files. 1 failed.")},
        {"a damaged file alone", {damaged}, Tamble::CommandLine::notAllConverted, {damaged},
         QStringLiteral("Converted 0 files. 1 failed.")},
        {"a damaged file beside an already converted one", {done, damaged}, Tamble::CommandLine::notAllConverted,
         {done, damaged}, QStringLiteral("Converted 0 files, skipped 1. 1 failed.")},
        {"an already converted file alone", {done}, Tamble::CommandLine::nothingToConvert, {done}, nothing},
        {"a file of no known kind alone", {blob}, Tamble::CommandLine::notAllConverted, {blob}, nothing},
        {"a converted file beside an already converted one", {done, fresh}, Tamble::CommandLine::converted, {done},
         QStringLiteral("Converted 1 file, skipped 1.")},
        // A PDF left as it is to keep its attached files is skipped, not failed.
        {"a PDF with attached files alone", {attached}, Tamble::CommandLine::notAllConverted, {attached}, nothing},
        {"a converted file beside a PDF with attached files",
         {copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("beside.jpg")), attached},
         Tamble::CommandLine::notAllConverted, {attached}, QStringLiteral("Converted 1 file, skipped 1.")},
        {"a converted file beside a missing one",
         {copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("other.jpg")), missing},
         Tamble::CommandLine::notAllConverted, {missing}, QStringLiteral("Converted 1 file. 1 failed.")},
    };
    for (const Case &c : cases) {
        const ProgramRun result = run(convert(QStringLiteral("To PNG"), c.files));
        EXPECT_EQ(result.status, c.status) << c.what << ": " << result.err.toStdString();
        const QStringList lines = result.err.split(u'\n', Qt::SkipEmptyParts);
        QStringList named;
        for (const QString &line : lines) {
            const qsizetype colon = line.indexOf(QStringLiteral(": "));
            if (colon > 0 && line.startsWith(u'/')) {
                named.append(line.left(colon));
                EXPECT_GT(line.size(), colon + 2) << c.what << ": a line without its reason";
            }
        }
        EXPECT_EQ(named, c.named) << c.what << ": " << result.err.toStdString();
        EXPECT_EQ(lines.isEmpty() ? QString() : lines.last(), c.summary) << c.what;
    }
}

TEST_F(CommandLineRun, OutputPathsArePrintedEscapedOrSeparatedByNul)
{
    const QString lines = copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("two\nlines.jpg"));
    const QString slash = copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("back\\slash\tand\nbreak.jpg"));
    const QString folder = QFileInfo(lines).path();

    const ProgramRun escaped = run(convert(QStringLiteral("To PNG"), {lines}));
    ASSERT_EQ(escaped.status, 0) << escaped.err.toStdString();
    EXPECT_EQ(escaped.out, folder + QStringLiteral("/two\\nlines.png\n"));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/two\nlines.png")));

    const ProgramRun raw = run({QStringLiteral("convert"), QStringLiteral("-0"), QStringLiteral("--preset"),
                                QStringLiteral("To PNG"), slash});
    ASSERT_EQ(raw.status, 0) << raw.err.toStdString();
    EXPECT_EQ(raw.out, folder + QStringLiteral("/back\\slash\tand\nbreak.png") + QChar(0));

    EXPECT_EQ(Tamble::CommandLine::escaped(QStringLiteral("a\\b\tc\rd\x01" "e\x7f")),
              QStringLiteral("a\\\\b\\tc\\rd\\x01e\\x7f"));
}

// A reader of the output that is gone before the paths are printed ends nothing silently: the files
// are converted and recorded all the same, and the command says that it could not write and ends
// with a status of its own. So too the list of presets.
TEST_F(CommandLineRun, AClosedStandardOutputIsAnErrorOfItsOwnNotASilentEnd)
{
    const QString first = copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    const QString second = copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("b.jpg"));
    const QStringList runs[] = {
        convert(QStringLiteral("To PNG"), {first}),
        {QStringLiteral("convert"), QStringLiteral("-0"), QStringLiteral("--preset"), QStringLiteral("To PNG"), second},
        {QStringLiteral("convert"), QStringLiteral("--list-presets")},
    };
    for (const QStringList &arguments : runs) {
        const ProgramRun result = run(arguments, {}, QStringLiteral(TAMBLE_EXECUTABLE), Output::closed);
        EXPECT_EQ(result.status, CommandLine::outputFailed) << arguments.join(u' ').toStdString() << "\n"
                                                              << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(QStringLiteral("Cannot write to standard output"))) << result.err.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(first).path() + QStringLiteral("/a.png")));
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(second).path() + QStringLiteral("/b.png")));
    // Recorded: a second run finds them converted.
    EXPECT_EQ(run(convert(QStringLiteral("To PNG"), {first, second})).status, CommandLine::nothingToConvert);
}

// Every file that gives no output is named with what really happened to it, the root folder is
// refused instead of read whole, a file URL names its file, and a folder with nothing in it is no file.
TEST_F(CommandLineRun, EveryReasonSaysWhatHappened)
{
    const QString files = m_home.filePath(QStringLiteral("files"));
    QDir().mkpath(files);
    const QString blob = files + QStringLiteral("/blob");
    writeFile(blob, QByteArray("\x01\x02\x03\x7f binary, of no known kind"));
    const QString pipe = files + QStringLiteral("/stream.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString loop = files + QStringLiteral("/loop.jpg");
    ASSERT_TRUE(QFile::link(loop, loop));
    const QString emptyFlac = files + QStringLiteral("/silence.flac");
    writeFile(emptyFlac, QByteArray());
    const QString oddGif = files + QStringLiteral("/odd.gif");
    writeFile(oddGif, QByteArray("GIF89a") + QByteArray(40, '\x55'));
    const QString gone = files + QStringLiteral("/gone.jpg");
    const QString emptyFolder = files + QStringLiteral("/nothing here");
    QDir().mkpath(emptyFolder);
    const QString photo = copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("by url.jpg"));
    // Encrypted with a key length its version cannot have.
    const QString badKey = files + QStringLiteral("/bad key.pdf");
    QProcess encrypt;
    encrypt.start(QStringLiteral("qpdf"), {QStringLiteral("--allow-weak-crypto"), QStringLiteral("--object-streams=disable"),
                                           QStringLiteral("--encrypt"), QString(), QStringLiteral("owner"),
                                           QStringLiteral("128"), QStringLiteral("--use-aes=n"), QStringLiteral("--"),
                                           fixturePath(QStringLiteral("pdf/plain.pdf")), badKey});
    ASSERT_TRUE(encrypt.waitForFinished(Testing::kStateWaitMs) && encrypt.exitCode() == 0) << encrypt.readAllStandardError().toStdString();
    QByteArray encrypted = Tamble::Testing::readFile(badKey);
    ASSERT_EQ(encrypted.count("/Length 128 /O"), 1);
    writeFile(badKey, encrypted.replace("/Length 128 /O", "/Length 13  /O"));

    struct Case
    {
        const char *what;
        QString preset;
        QStringList arguments;
        int status;
        QString line; // the last line of standard error
    };
    const QString toPNG = QStringLiteral("To PNG");
    const QList<Case> cases{
        {"the root folder", toPNG, {QStringLiteral("/")}, Tamble::CommandLine::notAllConverted,
         QStringLiteral("/: System folders aren’t converted")},
        {"a system folder", toPNG, {QStringLiteral("/etc")}, Tamble::CommandLine::notAllConverted,
         QStringLiteral("/etc: System folders aren’t converted")},
        {"a pseudo file system", toPNG, {QStringLiteral("/proc")}, Tamble::CommandLine::notAllConverted,
         QStringLiteral("/proc: System folders aren’t converted")},
        {"a file of no known kind", toPNG, {blob}, Tamble::CommandLine::notAllConverted,
         blob + QStringLiteral(": This kind of file isn’t supported")},
        {"a pipe", toPNG, {pipe}, Tamble::CommandLine::notAllConverted,
         pipe + QStringLiteral(": This kind of file isn’t supported")},
        {"a loop of links", toPNG, {loop}, Tamble::CommandLine::notAllConverted,
         loop + QStringLiteral(": The file or folder is no longer available")},
        {"a missing file", toPNG, {gone}, Tamble::CommandLine::notAllConverted,
         gone + QStringLiteral(": The file or folder is no longer available")},
        {"an empty FLAC file", QStringLiteral("Share Audio"), {emptyFlac}, Tamble::CommandLine::notAllConverted,
         emptyFlac + QStringLiteral(": The file is damaged")},
        {"a file the preset does not take", QStringLiteral("HEIC to JPEG"), {oddGif},
         Tamble::CommandLine::notAllConverted, oddGif + QStringLiteral(": This preset doesn’t take GIF files")},
        {"a PDF with a key length it cannot have", QStringLiteral("Shrink PDF"), {badKey},
         Tamble::CommandLine::notAllConverted, badKey + QStringLiteral(": The file is damaged")},
        {"an empty folder", toPNG, {emptyFolder}, Tamble::CommandLine::noFiles,
         QStringLiteral("None of the given items is a file.")},
        {"a file URL", toPNG, {QUrl::fromLocalFile(photo).toString()}, Tamble::CommandLine::converted,
         QStringLiteral("Converted 1 file.")},
    };
    for (const Case &c : cases) {
        const ProgramRun result = run(convert(c.preset, c.arguments));
        EXPECT_EQ(result.status, c.status) << c.what << ": " << result.err.toStdString();
        const QStringList lines = result.err.split(u'\n', Qt::SkipEmptyParts);
        EXPECT_TRUE(lines.contains(c.line)) << c.what << ": " << result.err.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(files + QStringLiteral("/by url.png")));
}

// A name that is not UTF-8 names its file, given as bytes, as a file URL or inside a folder, and
// the output beside it keeps the same bytes before its new extension.
TEST_F(CommandLineRun, NamesThatAreNotUTF8ConvertBesideThemselvesWithTheirBytes)
{
    const QString folder = m_home.filePath(QStringLiteral("files/odd"));
    QDir().mkpath(folder);
    const QByteArray folderBytes = QFile::encodeName(folder);
    const auto put = [&](const QByteArray &name) {
        const QByteArray photo = Tamble::Testing::readFile(fixturePath(QStringLiteral("engine/photo.jpg")));
        const int fd = ::open((folderBytes + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        EXPECT_GE(fd, 0) << name.toStdString();
        EXPECT_EQ(::write(fd, photo.constData(), size_t(photo.size())), photo.size());
        ::close(fd);
    };
    const auto exists = [&](const QByteArray &name) {
        struct stat st {};
        return ::stat((folderBytes + '/' + name).constData(), &st) == 0 && st.st_size > 0;
    };
    put("photo-\xff.jpg");
    put("r\xe9sum\xe9.jpg");

    // The bytes as the shell hands them over: QProcess would send its arguments as UTF-8.
    const ProgramRun raw = run({QStringLiteral("-c"),
                                QStringLiteral("exec \"$0\" convert --null --preset 'To PNG' \"$(printf 'odd/photo-\\377.jpg')\""),
                                QStringLiteral(TAMBLE_EXECUTABLE)},
                               {}, QStringLiteral("/bin/sh"));
    ASSERT_EQ(raw.status, int(CommandLine::converted)) << raw.err.toStdString();
    EXPECT_TRUE(exists("photo-\xff.png"));
    EXPECT_EQ(raw.outBytes, folderBytes + "/photo-\xff.png" + '\0') << "printed as its bytes";

    // A file URL's escapes are the name's bytes; on standard error a name's bytes read as \xHH.
    const ProgramRun byURL = run(convert(QStringLiteral("To PNG"),
                                         {QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(folderBytes), "/"))
                                          + QStringLiteral("/r%E9sum%E9.jpg")}));
    ASSERT_EQ(byURL.status, int(CommandLine::converted)) << byURL.err.toStdString();
    EXPECT_TRUE(exists("r\xe9sum\xe9.png"));
    EXPECT_EQ(byURL.out.trimmed(), folder + QStringLiteral("/r\\xe9sum\\xe9.png"));

    // A folder: each of its files is converted into the folder's own output folder, with the
    // same bytes.
    put("b\xfe.jpg");
    const ProgramRun scanned = run(convert(QStringLiteral("To PNG"), {folder}));
    ASSERT_EQ(scanned.status, int(CommandLine::converted)) << scanned.err.toStdString();
    for (const QByteArray name : {"b\xfe.png", "photo-\xff.png", "r\xe9sum\xe9.png"})
        EXPECT_TRUE(exists("Tamble/" + name)) << name.toStdString();
    QStringList printed = scanned.out.split(u'\n', Qt::SkipEmptyParts);
    printed.sort();
    EXPECT_EQ(printed, (QStringList{folder + QStringLiteral("/Tamble/b\\xfe.png"), folder + QStringLiteral("/Tamble/photo-\\xff.png"),
                                    folder + QStringLiteral("/Tamble/r\\xe9sum\\xe9.png")}));

    // Qt's own removal cannot name these files.
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(folderBytes.toStdString()), error);
    EXPECT_FALSE(error) << error.message();
}

TEST_F(CommandLineRun, EachRunSweepsWhatAKilledRunLeftAndLeavesNoRegistryEntryOfItsOwn)
{
    const QString photo = copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("beach.jpg"));
    const QString folder = QFileInfo(photo).path();

    // A command killed halfway: its staging file beside the outputs and its registry entry.
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 deadPid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    const QString boot = StagingOwner::token().section(u'-', 0, 0);
    const QString deadMark = boot + u'-' + QString::number(deadPid) + QStringLiteral("-1");
    const QString leftover = folder + QStringLiteral("/.tamble-") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                             + u'~' + deadMark + QStringLiteral(".tmp.png");
    writeFile(leftover, "half an image");
    const QString registry = m_home.filePath(QStringLiteral(".local/share/Tamble/Staging"));
    writeFile(registry + u'/' + deadMark, QFile::encodeName(folder) + '\n');
    const QString stranger = folder + QStringLiteral("/.tamble-young.tmp.png"); // unmarked and young: not ours to judge
    writeFile(stranger, "x");

    for (int pass = 0; pass < 2; ++pass) {
        const ProgramRun result = run(convert(QStringLiteral("To PNG"), {photo}));
        // The second run finds the photo already converted.
        ASSERT_EQ(result.status, pass == 0 ? int(CommandLine::converted) : int(CommandLine::nothingToConvert))
            << result.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(leftover));
        EXPECT_TRUE(QFileInfo::exists(stranger));
        EXPECT_EQ(QDir(registry).entryList(QDir::Files | QDir::Hidden), QStringList()) << "pass " << pass;
    }
}

// A zip preset on a disk with room for its outputs but not for their archive: its files fail, each
// named with the reason, the count says so, the history records them as failed, and nothing is
// left on the disk but the sources. With room, the archive alone is left.
TEST_F(CommandLineRun, AZipArchiveThatCannotBeWrittenFailsItsFilesAndLeavesNothingBehind)
{
    const QString filled = m_home.filePath(QStringLiteral("filled"));
    QStringList names;
    for (int i = 0; i < 4; ++i) {
        names << QStringLiteral("p%1.jpg").arg(i);
        writeNoise(filled + u'/' + names.last(), 320, 240, i);
    }
    ConvertRecipe zipped = PresetSpec::all().at(5).recipe; // the PNG preset's outputs, zipped
    zipped.packaging = ConvertRecipe::Packaging::zip;
    addPreset(QStringLiteral("Zipped PNG"), zipped);

    // What the sources and the outputs take: the same conversion, loose, on a copy.
    qint64 sources = 0;
    qint64 outputs = 0;
    QStringList copies;
    QDir().mkpath(m_home.filePath(QStringLiteral("measure")));
    for (const QString &name : std::as_const(names)) {
        copies << m_home.filePath(QStringLiteral("measure/") + name);
        ASSERT_TRUE(QFile::copy(filled + u'/' + name, copies.last()));
        sources += pagesOf(copies.last());
    }
    ASSERT_EQ(run(convert(QStringLiteral("To PNG"), copies)).status, 0);
    for (const QString &copied : std::as_const(copies))
        outputs += pagesOf(QFileInfo(copied).path() + u'/' + QFileInfo(copied).completeBaseName() + QStringLiteral(".png"));
    ASSERT_GT(outputs, 4 * 150 * 1024) << "noise is no longer noise";

    const QString disk = m_home.filePath(QStringLiteral("disk"));
    QStringList onDisk;
    for (const QString &name : std::as_const(names))
        onDisk << disk + u'/' + name;
    struct Case
    {
        const char *what;
        qint64 bytes;
        int status;
        QString reason; // of each file; empty when converted
        QString summary;
    };
    const QList<Case> cases{
        {"no room for the archive", sources + outputs + outputs / 2, Tamble::CommandLine::notAllConverted,
         QStringLiteral("The disk is full"), QStringLiteral("Converted 0 files. 4 failed.")},
        {"room for the archive", sources + 2 * outputs + 512 * 1024, Tamble::CommandLine::converted, QString(),
         QStringLiteral("Converted 4 files.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = runOnSmallDisk(c.bytes, filled, disk, convert(QStringLiteral("Zipped PNG"), onDisk));
        if (!result)
            GTEST_SKIP() << "this machine makes no mount namespace for a small disk";
        EXPECT_EQ(result->run.status, c.status) << result->run.err.toStdString();
        const QStringList lines = result->run.err.split(u'\n', Qt::SkipEmptyParts);
        EXPECT_EQ(lines.value(lines.size() - 1), c.summary) << result->run.err.toStdString();
        QStringList left = result->entries;
        for (const QString &name : std::as_const(names)) {
            EXPECT_TRUE(left.removeOne(name)) << "a source is gone: " << name.toStdString();
            EXPECT_EQ(lines.contains(disk + u'/' + name + QStringLiteral(": ") + c.reason), !c.reason.isEmpty())
                << name.toStdString();
        }
        if (c.reason.isEmpty()) {
            ASSERT_EQ(left.size(), 1) << left.join(u' ').toStdString();
            EXPECT_TRUE(left.first().endsWith(QLatin1String(".zip")));
            EXPECT_EQ(result->run.out, disk + u'/' + left.first() + u'\n');
        } else {
            EXPECT_TRUE(left.isEmpty()) << "left behind: " << left.join(u' ').toStdString();
            EXPECT_TRUE(result->run.out.isEmpty()) << result->run.out.toStdString();
        }
    }
    // The history says the same as the lines: the four files that found no room failed.
    int failed = 0;
    for (const Recorded &record : recorded()) {
        if (record.reason == QLatin1String("diskFull")) {
            ++failed;
            EXPECT_TRUE(record.outputs.isEmpty()) << record.outputs.join(u' ').toStdString();
        }
    }
    EXPECT_EQ(failed, 4);
}

// The count at the end, the files named before it and the history agree: a merge's unusable
// sources are failed files, not pages of the merged document, and a file over its byte budget was
// converted and is told so, not given the reason a file is skipped for.
TEST_F(CommandLineRun, TheNamedFilesTheCountAndTheHistoryAgree)
{
    const QString files = m_home.filePath(QStringLiteral("files"));
    const QString first = files + QStringLiteral("/a-broken.png");
    const QString middle = files + QStringLiteral("/c-broken.png");
    writeBrokenPNG(first);
    writeBrokenPNG(middle);
    const QString good1 = copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("b.jpg"));
    const QString good2 = copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("d.jpg"));
    const QString garbage = copy(QStringLiteral("images/garbage.jpg"), QStringLiteral("e.jpg"));
    const QString busy = files + QStringLiteral("/busy.jpg");
    writeNoise(busy, 400, 300, 7);
    ConvertRecipe small = PresetSpec::all().at(1).recipe; // a JPEG for the web ...
    small.quality = ConvertRecipe::Quality::targetBytes(2'000); // ... that noise cannot fit
    small.destination = ConvertRecipe::Destination::sameFolder();
    addPreset(QStringLiteral("Tiny JPEG"), small);

    struct Case
    {
        const char *what;
        QString preset;
        QStringList files;
        int status;
        QStringList failed; // named as damaged
        QStringList overBudget; // named with the settled quality and size
        QString summary;
        int pages; // of the merged document
    };
    const QString damaged = QStringLiteral("The file is damaged");
    const QList<Case> cases{
        {"a merge with unusable sources", QStringLiteral("Combine into PDF"), {first, good1, middle, good2, garbage},
         Tamble::CommandLine::notAllConverted, {first, middle, garbage}, {}, QStringLiteral("Converted 1 file. 3 failed."), 2},
        {"a file over its byte budget", QStringLiteral("Tiny JPEG"), {busy}, Tamble::CommandLine::converted, {}, {busy},
         QStringLiteral("Converted 1 file."), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype before = recorded().size();
        const ProgramRun result = run(convert(c.preset, c.files));
        EXPECT_EQ(result.status, c.status) << result.err.toStdString();
        const QStringList lines = result.err.split(u'\n', Qt::SkipEmptyParts);
        EXPECT_EQ(lines.value(lines.size() - 1), c.summary) << result.err.toStdString();
        QStringList failedLines;
        QStringList overLines;
        for (const QString &line : lines) {
            const qsizetype colon = line.indexOf(QStringLiteral(": "));
            if (colon < 0 || !line.startsWith(u'/'))
                continue;
            const QString text = line.mid(colon + 2);
            if (text == damaged)
                failedLines << line.left(colon);
            else if (text.startsWith(QStringLiteral("Target not reached: quality ")))
                overLines << line.left(colon);
            else
                ADD_FAILURE() << "unexpected line: " << line.toStdString();
        }
        failedLines.sort();
        overLines.sort();
        EXPECT_EQ(failedLines, c.failed) << result.err.toStdString();
        EXPECT_EQ(overLines, c.overBudget) << result.err.toStdString();

        // The history: each given file once; a merged document's sources are its pages.
        const QList<Recorded> records = recorded().mid(before);
        QStringList sources;
        int failed = 0;
        for (const Recorded &record : records) {
            sources += record.sources;
            failed += record.reason == QLatin1String("corruptSource") ? 1 : 0;
            if (c.pages > 0 && record.reason.isEmpty()) {
                EXPECT_EQ(record.sources.size(), c.pages) << record.sources.join(u' ').toStdString();
                QProcess qpdf;
                qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), record.outputs.value(0)});
                ASSERT_TRUE(qpdf.waitForFinished(Testing::kStateWaitMs));
                EXPECT_EQ(qpdf.readAllStandardOutput().trimmed().toInt(), c.pages) << "pages of the merged document";
            }
        }
        sources.sort();
        QStringList given = c.files;
        given.sort();
        EXPECT_EQ(sources, given);
        EXPECT_EQ(failed, c.failed.size());
    }
}

// Files that fail say why: a clip whose picture is too flat for the encoder, and a merge on a disk
// with no room for the merged document (each of its pictures).
TEST_F(CommandLineRun, AFullDiskAndAPictureTooSmallForTheEncoderSayWhatHappened)
{
    const QString files = m_home.filePath(QStringLiteral("files"));
    QDir().mkpath(files);
    const QString flat = files + QStringLiteral("/flat.mp4");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                            QStringLiteral("lavfi"), QStringLiteral("-i"),
                                            QStringLiteral("testsrc=size=4098x4:rate=10:duration=1"), QStringLiteral("-c:v"),
                                            QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), flat});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
    const ProgramRun hevc = run(convert(QStringLiteral("MP4 (HEVC)"), {flat}));
    EXPECT_EQ(hevc.status, Tamble::CommandLine::notAllConverted) << hevc.err.toStdString();
    EXPECT_TRUE(hevc.err.contains(flat + QStringLiteral(": Too small (4098×4)")))
        << hevc.err.toStdString();

    // Pictures whose merged document needs more room than the disk has left, though more than a
    // little is left.
    const QString filled = m_home.filePath(QStringLiteral("merge"));
    qint64 sources = 0;
    QStringList onDisk;
    const QString disk = m_home.filePath(QStringLiteral("disk"));
    for (int i = 0; i < 8; ++i) {
        const QString name = QStringLiteral("scan%1.jpg").arg(i);
        writeNoise(filled + u'/' + name, 1100, 900, 20 + i);
        sources += pagesOf(filled + u'/' + name);
        onDisk << disk + u'/' + name;
    }
    ASSERT_GT(sources, 6 * 1024 * 1024);
    const auto merged = runOnSmallDisk(sources + 5 * 1024 * 1024, filled, disk, convert(QStringLiteral("Combine into PDF"), onDisk));
    if (!merged)
        GTEST_SKIP() << "this machine makes no mount namespace for a small disk";
    EXPECT_EQ(merged->run.status, Tamble::CommandLine::notAllConverted) << merged->run.err.toStdString();
    // Every picture the merge was to hold is named, not only the first.
    for (const QString &scan : std::as_const(onDisk))
        EXPECT_TRUE(merged->run.err.contains(scan + QStringLiteral(": The disk is full"))) << merged->run.err.toStdString();
    for (const QString &entry : merged->entries)
        EXPECT_TRUE(entry.startsWith(QStringLiteral("scan"))) << "left behind: " << entry.toStdString();
}

namespace {

// The entries of every zip archive in the folder, below each archive's own top folder.
QStringList zippedEntries(const QString &folder)
{
    QStringList entries;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.zip")}, QDir::Files)) {
        int error = 0;
        zip_t *zip = zip_open(QFile::encodeName(folder + u'/' + name).constData(), ZIP_RDONLY, &error);
        if (!zip)
            continue;
        for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
            const QString entry = QString::fromUtf8(zip_get_name(zip, zip_uint64_t(i), 0));
            if (!entry.endsWith(u'/'))
                entries.append(entry.section(u'/', 1));
        }
        zip_discard(zip);
    }
    return entries;
}

} // namespace

// A zip run killed before it packed, then run again: every file is converted once and delivered
// once, the killed run's files in the archive its run would have made, the rest in the new one.
TEST_F(CommandLineRun, AZipRunKilledAndRunAgainConvertsEachFileOnce)
{
    const QString folder = m_home.filePath(QStringLiteral("files/album"));
    QStringList sources;
    for (int n = 0; n < 8; ++n) {
        sources << folder + QStringLiteral("/p%1.jpg").arg(n);
        QDir().mkpath(folder);
        Testing::writePhotoJPEG(sources.last(), 900, 700, n);
    }
    ConvertRecipe zipped = Testing::imageRecipe(UTType::png());
    zipped.packaging = ConvertRecipe::Packaging::zip;
    addPreset(QStringLiteral("Album"), zipped);

    // The same recipe run as the window runs it, into the program's own history, killed once two
    // of its files are recorded.
    QProcess killed;
    killed.setProcessEnvironment(environment());
    killed.start(QStringLiteral(TAMBLE_RUN_BATCH), {folder, storeFile()});
    ASSERT_TRUE(killed.waitForStarted());
    // Records can land several at once ("recorded 1", then "recorded 5"): any count of two or more.
    QByteArray printed;
    const auto recordedAtLeastTwo = [&] {
        for (const QByteArray &line : printed.split('\n'))
            if (line.startsWith("recorded ") && line.mid(9).toInt() >= 2)
                return true;
        return false;
    };
    ASSERT_TRUE(Tamble::Testing::waitUntil(
        [&] {
            killed.waitForReadyRead(100);
            printed += killed.readAllStandardOutput();
            return recordedAtLeastTwo();
        },
        120000))
        << printed.toStdString();
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished());
    ASSERT_TRUE(zippedEntries(folder).isEmpty());

    const ProgramRun again = run(convert(QStringLiteral("Album"), sources));
    ASSERT_TRUE(again.status == Tamble::CommandLine::converted) << again.err.toStdString();

    // Each file's output once, whether zipped or left loose where the killed run placed it
    // unrecorded.
    QStringList delivered = zippedEntries(folder) + QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files);
    delivered.sort();
    QStringList expected;
    for (const QString &source : std::as_const(sources))
        expected << QFileInfo(source).completeBaseName() + QStringLiteral(".png");
    EXPECT_EQ(delivered, expected);
    EXPECT_LE(QDir(folder).entryList({QStringLiteral("*.zip")}, QDir::Files).size(), 2);

    // A third run finds nothing left to do.
    const QStringList archives = QDir(folder).entryList({QStringLiteral("*.zip")}, QDir::Files);
    const ProgramRun third = run(convert(QStringLiteral("Album"), sources));
    EXPECT_EQ(third.status, Tamble::CommandLine::nothingToConvert) << third.err.toStdString();
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.zip")}, QDir::Files), archives);
}

namespace {

// Every entry below `root` that is neither one of `sources` nor a zip archive: outputs left loose,
// staging files and folders. Folders on the way to them are not listed themselves.
QStringList strayEntries(const QString &root, const QStringList &sources)
{
    QStringList stray;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().startsWith(u'.') || (!it.fileInfo().isDir() && !sources.contains(path)
                                                && !path.endsWith(QLatin1String(".zip"))))
            stray << path.mid(root.size() + 1);
    }
    stray.sort();
    return stray;
}

// The names of the files in every zip archive below `root`, once for each archive entry.
QStringList archivedNames(const QString &root)
{
    QStringList names;
    QDirIterator it(root, {QStringLiteral("*.zip")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString archive = it.next();
        int error = 0;
        zip_t *zip = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
        if (!zip) {
            ADD_FAILURE() << "not an archive: " << archive.toStdString();
            continue;
        }
        for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
            const QString entry = QString::fromUtf8(zip_get_name(zip, zip_uint64_t(i), 0));
            if (!entry.endsWith(u'/'))
                names.append(entry.section(u'/', -1));
        }
        zip_discard(zip);
    }
    names.sort();
    return names;
}

// A suite of its own: its many starts of the program run beside the other runs' suite, not after it.
class CommandLineKill : public CommandLineRun
{
};

} // namespace

// A zip run killed at each step of its jobs, for each shape of output a zip preset makes: loose
// files, the pages of PDFs (a folder of pages, or one file for a one-page PDF), and PDFs merged of
// one source or of several, one of them a picture the merge cannot use. At the next start every
// output the killed run placed goes into the archive its run would have made: nothing is left
// loose beside the archives, the history names no loose output, and every zipped output's sources
// are converted in it (the unusable picture failed). Run again, a preset whose planning takes a
// converted source for done delivers every output once, in archives (a merge is made anew, so it
// is settled by a start for other work instead).
TEST_F(CommandLineKill, AZipRunKilledAtAnyStepLeavesEveryOutputInAnArchiveAndRecorded)
{
    ConvertRecipe zipped = Testing::imageRecipe(UTType::png());
    zipped.packaging = ConvertRecipe::Packaging::zip;
    zipped.resize = ConvertRecipe::Resize::longEdge(200);
    addPreset(QStringLiteral("Zipped"), zipped);
    // Into the default "Tamble" folder beside the documents.
    ConvertRecipe pages = ConvertRecipe::defaultRecipe();
    pages.appliesTo = {InputKind::pdf};
    pages.output = ConvertRecipe::Output::type(UTType::jpeg().identifier());
    pages.resize = ConvertRecipe::Resize::longEdge(300);
    pages.packaging = ConvertRecipe::Packaging::zip;
    addPreset(QStringLiteral("Pages zipped"), pages);
    ConvertRecipe merged = Testing::imageRecipe(UTType::pdf());
    merged.merge = ConvertRecipe::Merge::allIntoOnePDF;
    merged.resize = ConvertRecipe::Resize::longEdge(200);
    merged.packaging = ConvertRecipe::Packaging::zip;
    addPreset(QStringLiteral("Merged zipped"), merged);
    const QString elsewhere = copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("elsewhere/other.jpg"));

    struct Made
    {
        QStringList arguments;               // what the command is given
        QStringList sources;                 // every file it converts, those of given folders too
        QHash<QString, QStringList> outputs; // each output file's name and the sources it is made of
        QHash<QString, QString> unusable;    // a source a merge cannot use, and the merge's output
    };
    struct Shape
    {
        const char *what;
        QString preset;
        bool runsAgain;
        std::function<void(const QString &root, int seed, Made &made)> make;
    };
    const auto copyTo = [](const QString &fixture, const QString &target) {
        EXPECT_TRUE(QFile::copy(fixturePath(fixture), target)) << fixture.toStdString();
        return target;
    };
    const Shape shapes[] = {
        {"loose files", QStringLiteral("Zipped"), true,
         [](const QString &root, int seed, Made &made) {
             for (int n = 0; n < 20; ++n) {
                 const QString source = root + QStringLiteral("/p%1.jpg").arg(n, 2, 10, QLatin1Char('0'));
                 Testing::writePhotoJPEG(source, 400, 300, seed + n);
                 made.sources << source;
                 made.outputs.insert(QFileInfo(source).completeBaseName() + QStringLiteral(".png"), {source});
             }
             made.arguments = made.sources;
         }},
        {"folders of pages and a one-page PDF", QStringLiteral("Pages zipped"), true,
         [&](const QString &root, int, Made &made) {
             struct Document
             {
                 const char *fixture;
                 const char *name;
                 int pages;
             };
             const Document documents[] = {{"pdf/twelve-pages.pdf", "report", 12}, {"pdf/structure.pdf", "deck", 3},
                                           {"pdf/a4-pages.pdf", "letter", 2},      {"pdf/a4-pages.pdf", "memo", 2},
                                           {"pdf/plain.pdf", "note", 1}};
             for (const Document &document : documents) {
                 const QString name = QString::fromLatin1(document.name);
                 const QString source = copyTo(QString::fromLatin1(document.fixture), root + u'/' + name + QStringLiteral(".pdf"));
                 made.sources << source;
                 if (document.pages == 1)
                     made.outputs.insert(name + QStringLiteral(".jpg"), {source});
                 for (int page = 1; document.pages > 1 && page <= document.pages; ++page)
                     made.outputs.insert(name + QStringLiteral("-%1.jpg").arg(page, document.pages > 9 ? 2 : 1, 10, QLatin1Char('0')),
                                         {source});
             }
             made.arguments = made.sources;
         }},
        {"merged PDFs of one or several pictures", QStringLiteral("Merged zipped"), false,
         [](const QString &root, int seed, Made &made) {
             // One merge per given folder, named after its first picture.
             const QList<QStringList> folders{{QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3")},
                                              {QStringLiteral("b1")},
                                              {QStringLiteral("c1"), QStringLiteral("c2-broken"), QStringLiteral("c3")},
                                              {QStringLiteral("d1"), QStringLiteral("d2")}};
             for (const QStringList &pictures : folders) {
                 const QString folder = root + u'/' + pictures.first().left(1);
                 QDir().mkpath(folder);
                 QStringList used;
                 for (const QString &picture : pictures) {
                     if (picture.endsWith(QLatin1String("broken"))) {
                         writeBrokenPNG(folder + u'/' + picture + QStringLiteral(".png"));
                         made.sources << folder + u'/' + picture + QStringLiteral(".png");
                         made.unusable.insert(made.sources.last(), pictures.first() + QStringLiteral(".pdf"));
                         continue;
                     }
                     Testing::writePhotoJPEG(folder + u'/' + picture + QStringLiteral(".jpg"), 400, 300, seed++);
                     made.sources << folder + u'/' + picture + QStringLiteral(".jpg");
                     used << made.sources.last();
                 }
                 made.outputs.insert(pictures.first() + QStringLiteral(".pdf"), used);
                 made.arguments << folder;
             }
         }},
    };

    // Each step of a job in the order a job reaches it, at the first job and at a later one.
    const char *const steps[] = {"staging", "staged", "noted", "placed", "placed:3", "recording", "recording:2"};
    int number = 0;
    for (const Shape &shape : shapes) {
        for (const char *step : steps) {
            SCOPED_TRACE(std::string(shape.what) + " killed at " + step);
            const QString root = m_home.filePath(QStringLiteral("files/zip%1").arg(++number));
            QDir().mkpath(root);
            Made made;
            shape.make(root, number * 100, made);

            QProcessEnvironment kill;
            kill.insert(QStringLiteral("TAMBLE_KILL_AT"), QString::fromLatin1(step));
            const ProgramRun killed = run(convert(shape.preset, made.arguments), kill);
            if (killed.status != -1
                || !killed.err.contains(QStringLiteral("Killed at ") + QString::fromLatin1(step).section(u':', 0, 0))) {
                ADD_FAILURE() << "not killed at its step: " << killed.err.toStdString();
                continue;
            }

            // The next start: the same preset again where that finds converted sources done (where
            // every job of the killed run was placed before the kill, as a busy machine lets them
            // all through, it has nothing left to do), else other work.
            if (shape.runsAgain) {
                const ProgramRun again = run(convert(shape.preset, made.arguments));
                EXPECT_TRUE(again.status == Tamble::CommandLine::converted
                            || again.status == Tamble::CommandLine::nothingToConvert)
                    << again.err.toStdString();
            } else {
                const ProgramRun next = run(convert(QStringLiteral("To PNG"), {elsewhere}));
                EXPECT_EQ(next.status, 0) << next.err.toStdString();
                QFile::remove(QFileInfo(elsewhere).path() + QStringLiteral("/other.png"));
            }

            EXPECT_EQ(strayEntries(root, made.sources), QStringList()) << "outputs or staging left loose";
            const QStringList archived = archivedNames(root);
            if (shape.runsAgain) {
                QStringList everyOutput = made.outputs.keys();
                everyOutput.sort();
                EXPECT_EQ(archived, everyOutput) << "each output once, in an archive";
            }

            QSet<QString> converted;
            QSet<QString> failed;
            for (const Recorded &record : recorded()) {
                if (!record.sources.value(0).startsWith(root + u'/'))
                    continue;
                for (const QString &output : record.outputs)
                    EXPECT_TRUE(output.endsWith(QLatin1String(".zip"))) << "a loose output recorded: " << output.toStdString();
                for (const QString &source : record.sources)
                    (record.reason.isEmpty() ? converted : failed).insert(source);
            }
            QSet<QString> zippedSources;
            for (const QString &name : archived) {
                EXPECT_EQ(archived.count(name), 1) << name.toStdString() << " is zipped more than once";
                EXPECT_TRUE(made.outputs.contains(name)) << "an archive holds " << name.toStdString();
                for (const QString &source : made.outputs.value(name)) {
                    zippedSources.insert(source);
                    EXPECT_TRUE(converted.contains(source)) << "zipped, not recorded as converted: " << source.toStdString();
                }
            }
            for (const QString &source : std::as_const(converted))
                EXPECT_TRUE(zippedSources.contains(source)) << "recorded as converted, in no archive: " << source.toStdString();
            for (auto it = made.unusable.cbegin(); it != made.unusable.cend(); ++it) {
                EXPECT_FALSE(converted.contains(it.key())) << it.key().toStdString();
                if (archived.contains(it.value())) {
                    EXPECT_TRUE(failed.contains(it.key())) << "its merge is zipped, it is not recorded as failed: "
                                                          << it.key().toStdString();
                }
            }
            if (shape.runsAgain) {
                for (const QString &source : std::as_const(made.sources))
                    EXPECT_TRUE(converted.contains(source)) << "not recorded as converted: " << source.toStdString();
            }
        }
    }
}

// A run that writes its outputs beside their originals and keeps both, as loose files or as PDFs
// merged of a folder's pictures, killed at each step of its jobs, then a fresh start for other work:
// every output the killed run placed is named by the history, so that History shows it and Undo
// takes it away, leaving each folder with its originals alone.
TEST_F(CommandLineKill, ALooseOrMergedRunKilledAtAnyStepLeavesEveryPlacedOutputRecordedForUndo)
{
    ConvertRecipe merged = Testing::imageRecipe(UTType::pdf());
    merged.merge = ConvertRecipe::Merge::allIntoOnePDF;
    merged.resize = ConvertRecipe::Resize::longEdge(200);
    addPreset(QStringLiteral("Merged"), merged);
    const QString elsewhere = copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("elsewhere/other.jpg"));

    struct Case
    {
        const char *preset;
        const char *step;
    };
    // Each step of a job in the order the job reaches it, at its first job and at a later one.
    const Case cases[] = {
        {"To PNG", "staging"}, {"To PNG", "staged"},   {"To PNG", "noted"},     {"To PNG", "noted:3"},
        {"To PNG", "placed"},  {"To PNG", "placed:3"}, {"To PNG", "recording"}, {"To PNG", "recording:2"},
        {"Merged", "staging"}, {"Merged", "staged"},   {"Merged", "noted"},     {"Merged", "placed"},
        {"Merged", "placed:2"}, {"Merged", "recording"},
    };
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " killed at " + c.step);
        const QString root = m_home.filePath(QStringLiteral("files/loose%1").arg(++number));
        const bool merges = QString::fromLatin1(c.preset) == u"Merged";
        // Loose: four photos given by name. Merged: three folders of two photos, one PDF each.
        QStringList sources;
        QStringList arguments;
        for (int n = 0; n < (merges ? 6 : 4); ++n) {
            const QString folder = merges ? root + QStringLiteral("/f%1").arg(n / 2) : root;
            QDir().mkpath(folder);
            sources << folder + QStringLiteral("/p%1.jpg").arg(n);
            Testing::writePhotoJPEG(sources.last(), 400, 300, number * 10 + n);
            if (!merges)
                arguments << sources.last();
            else if (!arguments.contains(folder))
                arguments << folder;
        }

        QProcessEnvironment kill;
        kill.insert(QStringLiteral("TAMBLE_KILL_AT"), QString::fromLatin1(c.step));
        const ProgramRun killed = run(convert(QString::fromLatin1(c.preset), arguments), kill);
        const QString step = QString::fromLatin1(c.step).section(u':', 0, 0);
        if (killed.status != -1 || !killed.err.contains(QStringLiteral("Killed at ") + step)) {
            ADD_FAILURE() << "not killed at its step: " << killed.err.toStdString();
            continue;
        }

        // The next start of the program, for other work, takes in what the killed run left.
        const ProgramRun next = run(convert(QStringLiteral("To PNG"), {elsewhere}));
        ASSERT_EQ(next.status, 0) << next.err.toStdString();
        QFile::remove(QFileInfo(elsewhere).path() + QStringLiteral("/other.png"));

        QSet<QString> recordedOutputs;
        for (const Recorded &record : recorded()) {
            for (const QString &output : record.outputs)
                recordedOutputs.insert(output);
        }
        for (const QString &entry : strayEntries(root, sources)) {
            EXPECT_TRUE(recordedOutputs.contains(root + u'/' + entry)) << entry.toStdString() << ": an output no record names";
        }

        // Undone as the program undoes it, with the program's Trash.
        PersistenceController controller(false, storeFile());
        ASSERT_FALSE(controller.usingInMemoryFallback());
        ModelContext &context = controller.container().mainContext();
        const QByteArray ownData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral(".local/share"))));
        ConversionHistory history(&context);
        history.setRevert([](const QList<ConversionRecord *> &records) { return revertBatches(records); });
        for (const QUuid &batch : context.fetchBatchIDs(-1).value_or(QList<QUuid>()))
            EXPECT_FALSE(history.undo(batch).partial);
        qputenv("XDG_DATA_HOME", ownData);
        EXPECT_EQ(strayEntries(root, sources), QStringList()) << "after Undo the folders hold their originals alone";
    }
}

// Cameras name their photos alike in every folder, and an import keeps the cameras' dates: a new
// photo named like one converted before is converted, not called done; the same photos run again
// are done.
TEST_F(CommandLineRun, APhotoNamedLikeOneConvertedBeforeIsConverted)
{
    struct Case
    {
        const char *what;
        bool zipped;        // one archive of the dropped folder; else loose files into one folder
        QStringList first;  // converted in the first run
        QString added;      // another photo, copied in afterwards with an older date
    };
    const Case cases[] = {
        {"camera folders zipped", true, {QStringLiteral("100CAM/IMG_0001.JPG"), QStringLiteral("101CAM/IMG_0002.JPG")},
         QStringLiteral("102CAM/IMG_0001.JPG")},
        {"two folders into one", false, {QStringLiteral("A/IMG_1.jpg")}, QStringLiteral("B/IMG_1.jpg")},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString root = m_home.filePath(QStringLiteral("camera%1/DCIM").arg(++n));
        const QString out = m_home.filePath(QStringLiteral("camera%1/Out").arg(n));
        ConvertRecipe recipe = Testing::imageRecipe(UTType::png());
        if (c.zipped)
            recipe.packaging = ConvertRecipe::Packaging::zip;
        else
            recipe.destination = ConvertRecipe::Destination::fixed(QByteArray(), out);
        const QString preset = QStringLiteral("Camera %1").arg(n);
        addPreset(preset, recipe);

        const QDateTime taken = QDateTime::currentDateTime().addDays(-5);
        QStringList first;
        for (const QString &name : c.first) {
            first << root + u'/' + name;
            writeNoise(first.last(), 160, 120, int(first.size()));
            ASSERT_TRUE(Testing::setModified(first.last(), taken));
        }
        const QString added = root + u'/' + c.added;
        const QStringList all = first + QStringList{added};
        const auto given = [&](const QStringList &files) { return c.zipped ? QStringList{root} : files; };

        const ProgramRun once = run(convert(preset, given(first)));
        ASSERT_EQ(once.status, CommandLine::converted) << once.err.toStdString();
        writeNoise(added, 160, 120, 40);
        ASSERT_TRUE(Testing::setModified(added, taken.addDays(1)));

        const ProgramRun twice = run(convert(preset, given({added})));
        EXPECT_EQ(twice.status, CommandLine::converted) << twice.err.toStdString();
        const QStringList printed = twice.out.split(u'\n', Qt::SkipEmptyParts);
        EXPECT_EQ(printed.size(), 1) << twice.out.toStdString();
        const QString output = printed.value(0);
        if (c.zipped) {
            EXPECT_EQ(zippedEntries(QFileInfo(output).path()), QStringList{QStringLiteral("IMG_0001.png")});
        } else {
            EXPECT_EQ(QFileInfo(output).path(), out);
        }
        EXPECT_TRUE(QFileInfo::exists(output));

        const ProgramRun again = run(convert(preset, given(all)));
        EXPECT_EQ(again.status, CommandLine::nothingToConvert) << again.err.toStdString();
    }
}

// A run that replaces its originals, killed at each step of its jobs (the process kills itself
// there, as `kill -9` would), then a fresh start: every original the killed run took from its place
// is named by the history, so that Undo brings it back, and every output it placed is named too, so
// that Undo takes it away. Shrunk in place (the original goes first) and written beside as another
// type (the output comes first).
TEST_F(CommandLineRun, AReplacingRunKilledAtAnyStepLeavesEveryOriginalForUndo)
{
    ConvertRecipe inPlace = Testing::imageRecipe(UTType::jpeg());
    inPlace.conflict = ConvertRecipe::Conflict::replaceOriginal;
    inPlace.resize = ConvertRecipe::Resize::longEdge(800);
    addPreset(QStringLiteral("Shrink in place"), inPlace);
    ConvertRecipe beside = Testing::imageRecipe(UTType::png());
    beside.conflict = ConvertRecipe::Conflict::replaceOriginal;
    addPreset(QStringLiteral("PNG instead"), beside);
    const QString elsewhere = copy(QStringLiteral("engine/photo.jpg"), QStringLiteral("elsewhere/other.jpg"));

    struct Case
    {
        const char *preset;
        const char *step;
    };
    // Each step of a job in the order the job reaches it, at its first job and at a later one
    // (":3", the third time a job of the run gets there, others having gone further meanwhile).
    const Case cases[] = {
        {"Shrink in place", "staging"}, {"Shrink in place", "staged"},    {"Shrink in place", "noted"},
        {"Shrink in place", "trashed"}, {"Shrink in place", "trashed:3"}, {"Shrink in place", "placed"},
        {"Shrink in place", "placed:3"}, {"Shrink in place", "recording"},
        {"PNG instead", "staging"},     {"PNG instead", "staged"},        {"PNG instead", "noted"},
        {"PNG instead", "noted:3"},     {"PNG instead", "placed"},        {"PNG instead", "placed:3"},
        {"PNG instead", "trashed"},     {"PNG instead", "trashed:3"},     {"PNG instead", "recording"},
    };
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " killed at " + c.step);
        const QString folder = m_home.filePath(QStringLiteral("files/run%1").arg(++number));
        QDir().mkpath(folder);
        QStringList sources;
        QHash<QString, QByteArray> originals;
        for (int n = 0; n < 4; ++n) {
            const QString name = QStringLiteral("p%1.jpg").arg(n);
            Testing::writePhotoJPEG(folder + u'/' + name, 1200, 900, number * 10 + n);
            sources << folder + u'/' + name;
            originals.insert(name, readFile(sources.last()));
        }

        QProcessEnvironment kill;
        kill.insert(QStringLiteral("TAMBLE_KILL_AT"), QString::fromLatin1(c.step));
        const ProgramRun killed = run(convert(QString::fromLatin1(c.preset), sources), kill);
        const QString step = QString::fromLatin1(c.step).section(u':', 0, 0);
        ASSERT_TRUE(killed.status == -1 && killed.err.contains(QStringLiteral("Killed at ") + step))
            << "not killed at its step: " << killed.err.toStdString();

        // The next start of the program, for other work, takes in what the killed run left.
        const ProgramRun next = run(convert(QStringLiteral("To PNG"), {elsewhere}));
        ASSERT_EQ(next.status, 0) << next.err.toStdString();
        QFile::remove(QFileInfo(elsewhere).path() + QStringLiteral("/other.png"));

        PersistenceController controller(false, storeFile());
        ASSERT_FALSE(controller.usingInMemoryFallback());
        ModelContext &context = controller.container().mainContext();
        QSet<QString> recordedOutputs;
        QSet<QString> recordedOriginals;
        for (ConversionRecord *record : context.fetchRecords({}).value_or(QList<ConversionRecord *>())) {
            for (const QString &path : record->outputPaths())
                recordedOutputs.insert(QFileInfo(path).fileName());
            if (!record->trashedPaths().isEmpty())
                recordedOriginals.insert(QFileInfo(record->sourcePaths().value(0)).fileName());
        }
        for (const QString &name : QDir(folder).entryList(QDir::Files)) {
            if (readFile(folder + u'/' + name) != originals.value(name)) {
                EXPECT_TRUE(recordedOutputs.contains(name)) << name.toStdString() << ": an output no record names";
            }
        }
        for (auto it = originals.cbegin(); it != originals.cend(); ++it) {
            if (readFile(folder + u'/' + it.key()) != it.value()) {
                EXPECT_TRUE(recordedOriginals.contains(it.key())) << it.key().toStdString() << ": gone, and no record names it";
            }
        }

        // Undone as the program undoes it, with the program's Trash.
        const QByteArray ownData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral(".local/share"))));
        ConversionHistory history(&context);
        history.setRevert([](const QList<ConversionRecord *> &records) { return revertBatches(records); });
        for (const QUuid &batch : context.fetchBatchIDs(-1).value_or(QList<QUuid>()))
            EXPECT_FALSE(history.undo(batch).partial);
        qputenv("XDG_DATA_HOME", ownData);

        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        names.sort();
        QStringList expected = originals.keys();
        expected.sort();
        EXPECT_EQ(names, expected) << "after Undo the folder holds its originals alone";
        for (auto it = originals.cbegin(); it != originals.cend(); ++it)
            EXPECT_TRUE(readFile(folder + u'/' + it.key()) == it.value()) << it.key().toStdString() << " is not the original";
    }
}
