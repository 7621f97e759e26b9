// A planned batch through the runner into the history, and back out again by undo.
#include "engine/conversion_runner.h"
#include "engine/plan_request.h"
#include "engine/batch_revert.h"
#include "platform/file_name.h"
#include "platform/file_ops.h"
#include "platform/trash.h"
#include "store/conversion_history.h"
#include "store/persistence_controller.h"
#include "support/engine_jobs.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

using namespace Tamble;
using namespace Tamble::Testing;

namespace {

QByteArray hashOf(const QString &path)
{
    return QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256);
}

// A refused file is first recorded as a failure with its path; std::get then throws, because the
// variant holds another alternative, so no test goes on with a source that was not accepted.
SourceFile accepted(const QString &path)
{
    const IntakeResult intake = SourceFile::inspect(QUrl::fromLocalFile(path));
    EXPECT_TRUE(std::holds_alternative<IntakeResult::Accepted>(intake.value)) << path.toStdString();
    return std::get<IntakeResult::Accepted>(intake.value).file;
}

PlanRequest request(QList<SourceFile> sources, ConvertRecipe recipe, const QString &preset)
{
    PlanRequest r;
    r.sources = std::move(sources);
    r.recipe = std::move(recipe);
    r.presetName = preset;
    r.targetID = QUuid::createUuid();
    return r;
}

} // namespace

TEST(RunHistory, ARunRecordedThroughTheRunnerIsOneBatchThatUndoesByteForByte)
{
    QDir(Trash::homeTrash()).removeRecursively();
    // The folder is made under the home folder because the system's temporary folder may lie on
    // another volume than the home Trash.
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/history-XXXXXX"));
    auto put = [&](const QString &name) {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(QFile::copy(fixturePath(QStringLiteral("engine/photo.jpg")), path));
        // QFile::copy carries the permissions over, so a read-only fixture would give a read-only
        // copy.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    };
    const QString a = put(QStringLiteral("a.jpg"));
    const QString b = put(QStringLiteral("b.jpg"));
    const QString c = put(QStringLiteral("c.jpg"));
    const QString d = put(QStringLiteral("d.jpg"));
    // Hashes are taken before any run, d.jpg included, since a source that was refused has to come
    // out untouched as well.
    const QMap<QString, QByteArray> before{{a, hashOf(a)}, {b, hashOf(b)}, {c, hashOf(c)}, {d, hashOf(d)}};

    ConvertRecipe toPNG = imageRecipe(UTType::png());
    toPNG.resize = ConvertRecipe::Resize::longEdge(200);
    ConvertRecipe replacing = toPNG;
    replacing.conflict = ConvertRecipe::Conflict::replaceOriginal;
    replacing.destination = ConvertRecipe::Destination::sameFolder();
    ConvertRecipe pngOnly = toPNG;
    // Accepts PNG sources only, so planning d.jpg yields one skipped entry, which becomes the
    // fourth record of the batch.
    pngOnly.sourceTypes = QSet<QString>{QStringLiteral("public.png")};

    // One set of claims serves all three plans, so a name planned by one is known to the next,
    // although they are made separately.
    auto claims = std::make_shared<PathClaims>();
    const ConversionPlan keep = ConversionPlanner::planRequest(request({accepted(a), accepted(b)}, toPNG, QStringLiteral("PNG")), claims, false, {});
    const ConversionPlan replace = ConversionPlanner::planRequest(request({accepted(c)}, replacing, QStringLiteral("Replace")), claims, false, {});
    const ConversionPlan refused = ConversionPlanner::planRequest(request({accepted(d)}, pngOnly, QStringLiteral("PNG only")), claims, false, {});
    ASSERT_EQ(keep.jobs.size(), 2);
    ASSERT_EQ(replace.jobs.size(), 1);
    ASSERT_EQ(refused.skipped.size(), 1);

    PersistenceController store(true);
    ConversionHistory history(&store.container().mainContext());
    history.setRevert(revertBatches);
    const QUuid batch = QUuid::createUuid();
    ConversionRunner runner(ConversionRunner::Budget{2, 60});
    const RunSummary summary = runner.run(keep.jobs + replace.jobs, refused.skipped, batch, {}, {});
    // The history gets each job's outcome on its own and then the summary that holds them again.
    // The count of four below, 2 + 1 jobs and 1 refused source, shows that no job is counted
    // twice.
    for (const JobOutcome &outcome : summary.outcomes)
        history.recordFinished(outcome, batch, outcome.job.presetName);
    history.record(summary, QString());

    const QList<HistoryBatchSummary> batches = listedRuns(history);
    ASSERT_EQ(batches.size(), 1);
    EXPECT_EQ(batches[0].id, batch);
    EXPECT_EQ(batches[0].recordCount, 4) << "three jobs and one source set aside";
    EXPECT_EQ(batches[0].convertedCount, 3);
    EXPECT_TRUE(batches[0].canUndo);
    const RunReport report = history.runReport(batch, false);
    EXPECT_EQ(report.converted, 3);
    EXPECT_EQ(report.skipped, 1);
    qint64 outputBytes = 0;
    for (const QUrl &output : report.outputs)
        outputBytes += QFileInfo(output.toLocalFile()).size();
    EXPECT_EQ(report.outputBytes, outputBytes);
    // c.jpg is already in the Trash, so its size is read from a.jpg, a copy of the same fixture.
    // The refused d.jpg adds nothing: three sources, not four.
    EXPECT_EQ(report.sourceBytes, 3 * QFileInfo(a).size());
    EXPECT_FALSE(FileOps::exists(c)) << "the replaced original went to the Trash";

    // Someone puts a new file where c.jpg stood before the batch is undone.
    QFile newcomer(c);
    ASSERT_TRUE(newcomer.open(QIODevice::WriteOnly));
    newcomer.write("not the original");
    newcomer.close();

    const auto undone = history.undo(batch);
    // Putting the original back under another name still counts as a complete undo.
    EXPECT_FALSE(undone.partial);
    for (const QUrl &output : report.outputs)
        EXPECT_FALSE(FileOps::exists(output.toLocalFile())) << output.toString().toStdString();
    // c.jpg is left out because its path now holds the newcomer, which undo must not overwrite.
    for (const QString &path : {a, b, d})
        EXPECT_EQ(hashOf(path), before[path]) << path.toStdString();
    EXPECT_EQ(readFile(c), QByteArray("not the original"));
    EXPECT_EQ(hashOf(dir.filePath(QStringLiteral("c 2.jpg"))), before[c]) << "put back beside the newcomer";
    EXPECT_TRUE(listedRuns(history)[0].isUndone);
}

// A name that is not UTF-8 converts beside itself with the same bytes, a replaced original goes to
// the Trash and back under its own bytes, and the history undoes it all.
TEST(RunHistory, NamesThatAreNotUTF8ConvertKeepTheirBytesAndUndo)
{
    QDir(Trash::homeTrash()).removeRecursively();
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/history-XXXXXX"));
    // From here on the folder's path is kept as bytes and used with system calls, since QFile's
    // encoding cannot express names that are not UTF-8.
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray photo = readFile(fixturePath(QStringLiteral("engine/photo.jpg")));
    // O_EXCL makes an existing name fail rather than be overwritten. FileName::decode turns the
    // raw path into the QString that the planner takes, and FileName::encode gets the same bytes
    // back from it further down.
    const auto put = [&](const QByteArray &name) {
        const int fd = ::open((folder + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, photo.constData(), size_t(photo.size())), photo.size());
        ::close(fd);
        return FileName::decode(folder + '/' + name);
    };
    // Lists the names as raw bytes. readdir returns them in no set order, so they are sorted for
    // comparison; names with a leading dot, among them "." and "..", are left out. If the folder
    // cannot be opened, the loop ends at once and the list is empty.
    const auto namesOnDisk = [&] {
        QList<QByteArray> names;
        DIR *listing = ::opendir(folder.constData());
        while (const dirent *entry = listing ? ::readdir(listing) : nullptr) {
            if (entry->d_name[0] != '.')
                names.append(entry->d_name);
        }
        if (listing)
            ::closedir(listing);
        std::sort(names.begin(), names.end());
        return names;
    };
    // 0xFF occurs nowhere in UTF-8. In the second name 0xE9 would open a three-byte sequence, but
    // an "s" or a dot follows, so neither name can be decoded as UTF-8.
    const QString kept = put("photo-\xff.jpg");
    const QString replaced = put("r\xe9sum\xe9.jpg");

    ConvertRecipe toPNG = imageRecipe(UTType::png());
    ConvertRecipe replacing = toPNG;
    replacing.conflict = ConvertRecipe::Conflict::replaceOriginal;
    replacing.destination = ConvertRecipe::Destination::sameFolder();
    auto claims = std::make_shared<PathClaims>();
    const ConversionPlan keep = ConversionPlanner::planRequest(request({accepted(kept)}, toPNG, QStringLiteral("PNG")), claims, false, {});
    const ConversionPlan replace = ConversionPlanner::planRequest(request({accepted(replaced)}, replacing, QStringLiteral("Replace")), claims, false, {});
    ASSERT_EQ(keep.jobs.size(), 1);
    ASSERT_EQ(replace.jobs.size(), 1);

    PersistenceController store(true);
    ConversionHistory history(&store.container().mainContext());
    history.setRevert(revertBatches);
    const QUuid batch = QUuid::createUuid();
    ConversionRunner runner(ConversionRunner::Budget{2, 60});
    const RunSummary summary = runner.run(keep.jobs + replace.jobs, {}, batch, {}, {});
    for (const JobOutcome &outcome : summary.outcomes) {
        ASSERT_TRUE(outcome.outcome.result()) << outcome.job.sources.first().url.toString().toStdString();
        history.recordFinished(outcome, batch, outcome.job.presetName);
    }
    history.record(summary, QString());
    // The kept source stands beside its PNG, while the replaced one has given way to its own:
    // three names from two sources.
    EXPECT_EQ(namesOnDisk(), (QList<QByteArray>{"photo-\xff.jpg", "photo-\xff.png", "r\xe9sum\xe9.png"}));

    const auto undone = history.undo(batch);
    EXPECT_FALSE(undone.partial);
    EXPECT_EQ(namesOnDisk(), (QList<QByteArray>{"photo-\xff.jpg", "r\xe9sum\xe9.jpg"}));
    QFile restored;
    const int restoredFd = ::open(FileName::encode(replaced).constData(), O_RDONLY);
    ASSERT_GE(restoredFd, 0);
    // Opened through a descriptor because QFile cannot open the name itself. AutoCloseHandle hands
    // the descriptor over to the QFile, so it must not be closed here as well.
    ASSERT_TRUE(restored.open(restoredFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    EXPECT_EQ(restored.readAll(), photo) << "the original is back";

    // Qt's own removal cannot name these files.
    std::error_code error;
    // A std::filesystem::path keeps the bytes as they are here, so remove_all can reach entries
    // with these names.
    std::filesystem::remove_all(std::filesystem::path(folder.toStdString()), error);
    std::filesystem::remove_all(std::filesystem::path(FileName::encode(Trash::homeTrash()).toStdString()), error);
    EXPECT_FALSE(error) << error.message();
}
