/*
 * Checks undoing a recorded conversion run against real files: outputs move to the home Trash,
 * originals come back out of it, and the history notes which records were taken back. The tests
 * write files into a temporary folder under the home directory, record a run built from outcomes,
 * call undo, then compare the disk, the Trash and the listed runs. Order matters: an original is
 * trashed before its outcome is built, because the outcome carries the path the file got in the
 * Trash, and setRevert has to precede undo, which otherwise takes nothing back. The Trash is read
 * both from its own folders and through trash-list.
 */
#include "engine/batch_revert.h"
#include "platform/file_ops.h"
#include "platform/trash.h"
#include "store/conversion_history.h"
#include "store/persistence_controller.h"
#include "store/run_builder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tamble;
using namespace Tamble::Testing;

namespace {



// Hashing the whole content lets a test note a file's bytes before the file is moved and compare
// them later, even when it comes back under another name.
QByteArray hashOf(const QString &path)
{
    return QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex();
}

// Replaces an original the way a replacing job does: to the Trash, reporting where it went.
QString trashOriginal(const QString &path)
{
    const auto trashed = Trash::moveToTrash(path);
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void. On
    // failure the caller gets an empty path and the test goes on, already marked as failed.
    EXPECT_TRUE(trashed.has_value());
    return trashed ? trashed->trashedPath : QString();
}

// The original paths the home Trash holds, read from its .trashinfo entries.
QStringList trashedOriginals()
{
    QStringList out;
    const QDir info(Trash::homeTrash() + QStringLiteral("/info"));
    for (const QString &name : info.entryList({QStringLiteral("*.trashinfo")}, QDir::Files)) {
        for (const QByteArray &line : readFile(info.filePath(name)).split('\n')) {
            // The value is percent-encoded after the five characters of "Path=", so
            // "Path=/home/x/a%20b.png" gives "/home/x/a b.png".
            if (line.startsWith("Path="))
                out << QUrl::fromPercentEncoding(line.mid(5));
        }
    }
    // Directory order says nothing about the original paths, so both sides of a comparison are
    // sorted.
    out.sort();
    return out;
}

// The same, as trash-cli sees it; none when trash-list cannot be run.
std::optional<QStringList> trashListOriginals()
{
    // The empty optional keeps "could not ask" apart from an empty list, which means that the
    // Trash holds nothing.
    if (QStandardPaths::findExecutable(QStringLiteral("trash-list")).isEmpty())
        return std::nullopt;
    QProcess list;
    list.start(QStringLiteral("trash-list"), {});
    // This also returns false when the program fails to start, so that case and a timeout both end
    // as "no answer".
    if (!list.waitForFinished(Testing::kStateWaitMs))
        return std::nullopt;
    QStringList out;
    // The date and time prefix has a fixed width of 20 characters, so cutting by length keeps
    // spaces inside the path, where splitting at spaces would break "b 2.png" apart.
    for (const QString &line : QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        out << line.mid(QStringLiteral("2024-01-01 00:00:00 ").size()); // "date time path"
    out.sort();
    return out;
}

// Keeps a file where it is until released: the immutable flag, or for a user without the right to set
// it a read-only folder around it.
class Unmovable
{
public:
    // Tries the immutable flag first and falls back to the folder. Root is left out of the
    // fallback because folder permissions do not stop it, so for root a refused flag leaves
    // holds() false.
    explicit Unmovable(const QString &path) : m_path(path)
    {
        if (setImmutable(true)) {
            m_how = How::immutable;
        } else if (::geteuid() != 0) {
            // Moving or deleting a file needs write permission on the folder that contains it, not
            // on the file itself, so the folder is what gets restricted.
            m_folder = QFileInfo(path).path();
            // Read before the change below, so that release() can put back exactly what was there.
            m_folderMode = QFile::permissions(m_folder);
            if (QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner))
                m_how = How::readOnlyFolder;
        }
    }
    // Lifts the block on every way out of the scope, a skipped or failed test included; otherwise
    // the temporary folder could not be removed.
    ~Unmovable() { release(); }
    // To be checked before relying on the block, since the constructor reports failure only here.
    bool holds() const { return m_how != How::none; }
    // Undoes only the method that took effect and then resets it, so the destructor does nothing
    // more after an explicit call.
    void release()
    {
        if (m_how == How::immutable)
            setImmutable(false);
        else if (m_how == How::readOnlyFolder)
            QFile::setPermissions(m_folder, m_folderMode);
        m_how = How::none;
    }

private:
    enum class How { none, immutable, readOnlyFolder };
    // Returns false when the file cannot be opened, the file system does not support the flag
    // calls, or the user may not change the flag.
    bool setImmutable(bool on)
    {
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            // The current flags are read first and only the immutable bit is changed, so that
            // other attributes of the file survive.
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QString m_path;
    // This and the saved permissions are filled in only when the folder fallback is tried.
    QString m_folder;
    QFileDevice::Permissions m_folderMode;
    How m_how = How::none;
};

// Gives each test an empty home Trash and a work folder of its own, because several tests compare
// the complete contents of the Trash.
class HistoryUndoTest : public ::testing::Test
{
protected:
    // The home Trash is deleted with everything in it, so these tests count on a home directory
    // set aside for them.
    void SetUp() override
    {
        // The work folder lies in the test's home, so the home Trash takes its files.
        QDir(Trash::homeTrash()).removeRecursively();
        // A fatal failure in SetUp keeps the test body from running, so no test writes to paths
        // without a folder behind them.
        ASSERT_TRUE(m_work.isValid());
    }
    QString at(const QString &relative) const { return m_work.filePath(relative); }

    QTemporaryDir m_work{QDir::homePath() + QStringLiteral("/Pictures-XXXXXX")};
};

} // namespace

// Runs one batch holding every kind of outcome the run comment below names, and checks that each
// is reverted in its own way.
TEST_F(HistoryUndoTest, UndoTrashesOutputsAndPutsEveryOriginalBackByteForByteNeverOverAnotherFile)
{
    PersistenceController store(true);
    ConversionHistory history(&store.container().mainContext());
    history.setRevert(revertBatches);

    writeFile(at(QStringLiteral("photo.jpg")), "the photo's own bytes");
    writeFile(at(QStringLiteral("b.png")), "b: a replaced original");
    writeFile(at(QStringLiteral("d.jpg")), "d: an original rewritten in place");
    writeFile(at(QStringLiteral("c.heic")), "damaged");
    writeFile(at(QStringLiteral("notes.txt")), "not an image");
    // The hashes have to be taken now, while the originals still lie at their own paths.
    const QByteArray photoHash = hashOf(at(QStringLiteral("photo.jpg")));
    const QByteArray bHash = hashOf(at(QStringLiteral("b.png")));
    const QByteArray dHash = hashOf(at(QStringLiteral("d.jpg")));

    // The run: a new output beside a kept source, an output that replaced its original, an output that
    // took its original's own path, a skipped job and a source planning set aside.
    const auto kept = converted(jobFor({sourceAt(at(QStringLiteral("photo.jpg")), 21)}), {at(QStringLiteral("Tamble/photo.webp"))}, 21, 9);
    writeFile(at(QStringLiteral("Tamble/photo.webp")), "webp output");
    writeFile(at(QStringLiteral("b.jpg")), "jpeg output of b");
    const auto replaced = converted(jobFor({sourceAt(at(QStringLiteral("b.png")), 22)}), {at(QStringLiteral("b.jpg"))}, 22, 16,
                                    {trashOriginal(at(QStringLiteral("b.png")))});
    // The original must leave before the output is written to the same path, or its bytes would be
    // overwritten and nothing would be left to restore.
    const QString dTrashed = trashOriginal(at(QStringLiteral("d.jpg")));
    writeFile(at(QStringLiteral("d.jpg")), "smaller d");
    // Source and output share one path here, so the output has to be cleared away before the
    // original can return to its own name.
    const auto inPlace = converted(jobFor({sourceAt(at(QStringLiteral("d.jpg")), 33)}), {at(QStringLiteral("d.jpg"))}, 33, 9, {dTrashed});
    const auto refused = skipped(jobFor({sourceAt(at(QStringLiteral("c.heic")), 7)}), SkipReason::corruptSource());
    const QUuid batch = QUuid::createUuid();
    // Each finished job is recorded on its own first, then the whole run under the same batch. The
    // record count of five checked below shows that the three finished jobs are not stored twice.
    for (const auto &outcome : {kept, replaced, inPlace})
        history.recordFinished(outcome, batch, QStringLiteral("Run"));
    history.record(RunSummary{batch, {kept, replaced, inPlace, refused},
                              {SkippedSource{sourceAt(at(QStringLiteral("notes.txt")), 12), SkipReason::unsupportedType(QStringLiteral("public.plain-text"))}},
                              false},
                   QStringLiteral("Run"));
    ASSERT_TRUE(listedRuns(history).first().canUndo);

    // Meanwhile a new file took the replaced original's name.
    writeFile(at(QStringLiteral("b.png")), "a newer b.png");

    const auto result = history.undo(batch);
    // In these tests the last field is true whenever a record is left open, and false once the
    // whole run is taken back.
    EXPECT_EQ(result, (ConversionHistory::UndoResult{3, 0, false}));

    EXPECT_FALSE(FileOps::exists(at(QStringLiteral("Tamble/photo.webp"))));
    EXPECT_FALSE(FileOps::exists(at(QStringLiteral("b.jpg"))));
    EXPECT_EQ(hashOf(at(QStringLiteral("photo.jpg"))), photoHash);
    EXPECT_EQ(hashOf(at(QStringLiteral("d.jpg"))), dHash);
    EXPECT_EQ(readFile(at(QStringLiteral("b.png"))), "a newer b.png");
    // The name b.png is taken by the newer file, so the original returns beside it as "b 2.png"
    // and neither file is lost.
    EXPECT_EQ(hashOf(at(QStringLiteral("b 2.png"))), bHash);
    EXPECT_EQ(readFile(at(QStringLiteral("c.heic"))), "damaged");

    // The Trash holds the three outputs and no original any more; trash-cli reads it the same way.
    const QStringList expected = [&] {
        QStringList l{at(QStringLiteral("Tamble/photo.webp")), at(QStringLiteral("b.jpg")), at(QStringLiteral("d.jpg"))};
        l.sort();
        return l;
    }();
    // The restored originals must have lost their .trashinfo entries too, or b.png would still be
    // listed.
    EXPECT_EQ(trashedOriginals(), expected);
    const auto listed = trashListOriginals();
    ASSERT_TRUE(listed.has_value()) << "trash-cli is part of the development setup";
    EXPECT_EQ(*listed, expected);
    // Paths alone cannot settle d.jpg, since its original and its output were both trashed from
    // the same place. The bytes "smaller d" show that the output is the one left.
    QStringList trashedBytes;
    for (const QString &name : QDir(Trash::homeTrash() + QStringLiteral("/files")).entryList(QDir::Files))
        trashedBytes << QString::fromUtf8(readFile(Trash::homeTrash() + QStringLiteral("/files/") + name));
    trashedBytes.sort();
    EXPECT_EQ(trashedBytes, (QStringList{QStringLiteral("jpeg output of b"), QStringLiteral("smaller d"), QStringLiteral("webp output")}));

    const HistoryBatchSummary shown = listedRuns(history).first();
    EXPECT_TRUE(shown.isUndone);
    EXPECT_FALSE(shown.canUndo);
    // Three converted jobs, one skipped job and one source set aside in planning: undoing keeps
    // all five records.
    EXPECT_EQ(shown.recordCount, 5);
    EXPECT_TRUE(shown.outputURLs().isEmpty());

    // Undoing again touches nothing and reports the same.
    EXPECT_EQ(history.undo(batch), (ConversionHistory::UndoResult{3, 0, false}));
    EXPECT_EQ(trashedOriginals(), expected);
}

// An undo that could take back only part of a record: its original went back, its output would not go
// to the Trash. The retry, after a restart, finishes the record instead of failing on the original
// that is no longer in the Trash.
TEST_F(HistoryUndoTest, APartialUndoIsFinishedByARetry)
{
    // The store is a file so that each new controller on this path reads what the one before it
    // saved, which stands for a restart.
    const QString storePath = at(QStringLiteral(".store/tamble.sqlite"));
    writeFile(at(QStringLiteral("photo.png")), "the original photo");
    writeFile(at(QStringLiteral("other.png")), "another source");
    const QByteArray photoHash = hashOf(at(QStringLiteral("photo.png")));

    const QUuid batch = QUuid::createUuid();
    {
        // No revert is set here, because this block only records the run. Its end closes the store
        // before the next one opens the file.
        PersistenceController store(false, storePath);
        ConversionHistory history(&store.container().mainContext());
        writeFile(at(QStringLiteral("Tamble/photo.jpg")), "photo output");
        const auto replaced = converted(jobFor({sourceAt(at(QStringLiteral("photo.png")), 18)}), {at(QStringLiteral("Tamble/photo.jpg"))},
                                        18, 12, {trashOriginal(at(QStringLiteral("photo.png")))});
        writeFile(at(QStringLiteral("Tamble/other.jpg")), "other output");
        const auto plain = converted(jobFor({sourceAt(at(QStringLiteral("other.png")), 14)}), {at(QStringLiteral("Tamble/other.jpg"))}, 14, 12);
        history.record(RunSummary{batch, {replaced, plain}, {}, false}, QStringLiteral("Run"));
    }

    {
        // Only the output under Tamble is held. The original belongs one folder higher, so it can
        // still go back. The end of this block releases the file for the retry.
        Unmovable stuck(at(QStringLiteral("Tamble/photo.jpg")));
        if (!stuck.holds())
            GTEST_SKIP() << "this file system cannot keep a file from being moved";
        PersistenceController store(false, storePath);
        ConversionHistory history(&store.container().mainContext());
        history.setRevert(revertBatches);
        EXPECT_EQ(history.undo(batch), (ConversionHistory::UndoResult{1, 1, true}));
        EXPECT_EQ(hashOf(at(QStringLiteral("photo.png"))), photoHash);
        EXPECT_TRUE(FileOps::exists(at(QStringLiteral("Tamble/photo.jpg"))));
        EXPECT_FALSE(FileOps::exists(at(QStringLiteral("Tamble/other.jpg"))));
        const HistoryBatchSummary shown = listedRuns(history).first();
        EXPECT_FALSE(shown.isUndone);
        EXPECT_TRUE(shown.canUndo);
        // Just the record of other.png may count as undone. The one of photo.png stays open
        // although its original is back, because its output is still in place.
        int undone = 0;
        for (const auto &record : shown.newestRecords)
            undone += record->undone() ? 1 : 0;
        EXPECT_EQ(undone, 1);
    }

    PersistenceController store(false, storePath);
    ConversionHistory history(&store.container().mainContext());
    history.setRevert(revertBatches);
    EXPECT_EQ(history.undo(batch), (ConversionHistory::UndoResult{2, 0, false}));
    EXPECT_TRUE(listedRuns(history).first().isUndone);
    EXPECT_FALSE(FileOps::exists(at(QStringLiteral("Tamble/photo.jpg"))));
    // The original came back once, at its own name.
    EXPECT_EQ(hashOf(at(QStringLiteral("photo.png"))), photoHash);
    EXPECT_FALSE(FileOps::exists(at(QStringLiteral("photo 2.png"))));
    QStringList expected{at(QStringLiteral("Tamble/other.jpg")), at(QStringLiteral("Tamble/photo.jpg"))};
    expected.sort();
    // Both outputs are in the Trash now, and photo.png is no longer listed because the first undo
    // already took it out.
    EXPECT_EQ(trashedOriginals(), expected);
}

// Contrasts two kinds of missing file: a lost original means the undo is incomplete, while a
// missing output already is what undo wants.
TEST_F(HistoryUndoTest, AnOriginalEmptiedFromTheTrashKeepsItsRecordOpenWhileOutputsDeletedByHandDoNot)
{
    PersistenceController store(true);
    ConversionHistory history(&store.container().mainContext());
    history.setRevert(revertBatches);
    writeFile(at(QStringLiteral("lost.png")), "an original the user will empty from the Trash");
    writeFile(at(QStringLiteral("lost.jpg")), "its output");
    const QString lostInTrash = trashOriginal(at(QStringLiteral("lost.png")));
    const auto lost = converted(jobFor({sourceAt(at(QStringLiteral("lost.png")), 40)}), {at(QStringLiteral("lost.jpg"))}, 40, 10, {lostInTrash});
    const auto deleted = converted(jobFor({sourceAt(at(QStringLiteral("gone.png")), 30)}), {at(QStringLiteral("gone.jpg"))}, 30, 10);
    const QUuid batch = QUuid::createUuid();
    history.record(RunSummary{batch, {lost, deleted}, {}, false}, QStringLiteral("Run"));

    // The user empties the Trash entry; gone.jpg never existed on disk, as if deleted by hand.
    QFile::remove(lostInTrash);
    // A Trash entry has two halves, the file itself and an info file named after it, such as
    // lost.png and lost.png.trashinfo. Both go, as when the Trash is emptied.
    QFile::remove(Trash::homeTrash() + QStringLiteral("/info/") + QFileInfo(lostInTrash).fileName() + QStringLiteral(".trashinfo"));

    EXPECT_EQ(history.undo(batch), (ConversionHistory::UndoResult{1, 1, true}));
    const auto records = listedRuns(history).first().newestRecords;
    ASSERT_EQ(records.size(), 2);
    // Compares by job rather than by position, so the check does not depend on the order in which
    // the records are listed.
    for (const auto &record : records)
        EXPECT_EQ(record->undone(), record->jobID() == deleted.job.id) << record->outputPaths().join(u',').toStdString();
    // The output was trashed even though its original could not come back.
    EXPECT_FALSE(FileOps::exists(at(QStringLiteral("lost.jpg"))));

    // A retry cannot bring the emptied original back and says so again, without touching the output's place.
    writeFile(at(QStringLiteral("lost.jpg")), "a new file the user made later");
    EXPECT_EQ(history.undo(batch), (ConversionHistory::UndoResult{1, 0, true}));
    EXPECT_EQ(readFile(at(QStringLiteral("lost.jpg"))), "a new file the user made later");
    EXPECT_TRUE(listedRuns(history).first().canUndo);
}

// The history does no file work of its own in undo; what happens to the files depends on the
// function passed to setRevert.
TEST_F(HistoryUndoTest, UndoHandsTheBatchToTheRevertItWasGivenAndWithoutOneTakesNothingBack)
{
    PersistenceController store(true);
    ConversionHistory history(&store.container().mainContext());
    writeFile(at(QStringLiteral("a.jpg")), "an output");
    const auto job = converted(jobFor({sourceAt(at(QStringLiteral("a.png")), 40)}), {at(QStringLiteral("a.jpg"))}, 40, 10);
    const QUuid batch = QUuid::createUuid();
    history.record(RunSummary{batch, {job}, {}, false}, QStringLiteral("Run"));

    // With no revert set, the output stays on disk and the run stays open.
    EXPECT_EQ(history.undo(batch), (ConversionHistory::UndoResult{1, 0, true}));
    EXPECT_TRUE(FileOps::exists(at(QStringLiteral("a.jpg"))));
    EXPECT_FALSE(listedRuns(history).first().isUndone);

    QList<QUuid> handed;
    history.setRevert([&](const QList<ConversionRecord *> &records) {
        for (ConversionRecord *record : records) {
            handed.append(record->jobID());
            // The revert itself marks the records. The run then lists as undone although a.jpg is
            // still there, so the listing follows these marks and not the disk.
            record->setUndone(true);
        }
        return RevertResult{};
    });
    EXPECT_EQ(history.undo(batch), (ConversionHistory::UndoResult{1, 0, false}));
    EXPECT_EQ(handed, QList<QUuid>{job.job.id});
    EXPECT_TRUE(listedRuns(history).first().isUndone);
    EXPECT_TRUE(FileOps::exists(at(QStringLiteral("a.jpg")))) << "the stand-in revert touched no file";
}
