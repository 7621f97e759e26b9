// `tamble convert --preset NAME FILE...` run as the built program, in a home of its own.
#include "queue/command_line.h"
#include "queue/running_batch_lock.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tamble;
using Tamble::Testing::fixturePath;
using Tamble::Testing::writeFile;

namespace {

struct ProgramRun
{
    int status = -1;
    QString out;
    QString err;
};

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

    ProgramRun run(const QStringList &arguments)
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

        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_home.filePath(QStringLiteral("files")));
        QDir().mkpath(process.workingDirectory());
        process.start(QStringLiteral(TAMBLE_EXECUTABLE), arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        ProgramRun result;
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    static QStringList convert(const QString &preset, const QStringList &files)
    {
        return QStringList{QStringLiteral("convert"), QStringLiteral("--preset"), preset} + files;
    }

    QTemporaryDir m_home;
};

} // namespace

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
    EXPECT_EQ(result.err.trimmed(), QStringLiteral("Converted 2 file(s)."));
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
        {"converted", convert(toPNG, {jpeg}), Tamble::CommandLine::converted, QStringLiteral("Converted 1 file(s).")},
        {"converted already", convert(toPNG, {jpeg}), Tamble::CommandLine::nothingToConvert,
         QStringLiteral("Nothing to convert: every file was skipped.")},
    };
    for (const Case &c : cases) {
        const ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.what << ": " << result.err.toStdString();
        EXPECT_EQ(result.err.trimmed(), c.message) << c.what;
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
