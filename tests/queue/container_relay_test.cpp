/*
 * These tests drive the relay through which conversion requests are picked up from a folder and a
 * preset manifest is published in it. The fixture hands a temporary directory to the relay
 * functions as their container: requests lie in its "requests" subfolder as JSON files, while the
 * manifest sits beside that subfolder. Tests leave files there, drain or probe the folder, then
 * compare both the returned requests and what is left on disk. The last test has no fixture and
 * works on the folder that appGroupContainer() itself chooses.
 */
#include "queue/relay/container_relay.h"
#include "shared/app_group.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Tamble;
using Tamble::Testing::readFile;
using Tamble::Testing::writeFile;

namespace {

class ContainerRelay : public ::testing::Test
{
protected:
    // A fatal assertion here keeps the test body from running, so no test works on an invalid
    // temporary path.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_container = m_dir.path();
    }

    QString requests() const { return m_dir.filePath(QStringLiteral("requests")); }
    QString requestFile(const QString &name) const { return QDir(requests()).filePath(name); }

    // Fills in version 1, the version the drain accepts. The fresh identifier keeps two requests
    // apart even when their time and path agree.
    ConvertRequest request(double createdAt, const QString &path) const
    {
        return ConvertRequest{QUuid::createUuid(), 1, std::nullopt, {path}, createdAt};
    }

    // Written the way the helper writes it: named by the identifier.
    void leave(const ConvertRequest &r, const QString &name = {}) const
    {
        writeFile(requestFile(name.isEmpty() ? r.fileName() : name), r.encode().value());
    }

    // The System filter makes pipes and dangling links show up, so an entry the drain failed to
    // remove cannot go unnoticed. Sorting by name lets callers compare against a fixed list.
    QStringList remaining() const
    {
        return QDir(requests()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir m_dir;
    std::optional<QString> m_container;
};

} // namespace

TEST_F(ContainerRelay, TakesOnlyValidRequestsAndDeletesEveryJSONFileItRead)
{
    ConvertRequest valid = request(100, QStringLiteral("/home/ana/a.png"));
    // Differs from the valid request in its version, apart from identifier, time and path, so the
    // version is what must get it refused.
    ConvertRequest other = request(50, QStringLiteral("/home/ana/b.png"));
    other.version = 2;
    leave(valid);
    leave(other);
    writeFile(requestFile(QStringLiteral("broken.json")), "{\"id\":");
    writeFile(requestFile(QStringLiteral("notes.txt")), "left alone");
    // Holds the same acceptable content as the valid request. It survives because the ending is
    // matched with case: ".JSON" is not ".json".
    writeFile(requestFile(QStringLiteral("upper.JSON")), valid.encode().value());

    const QList<ConvertRequest> taken = takeConvertRequests(m_container);
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(taken.first(), valid);
    EXPECT_EQ(remaining(), (QStringList{QStringLiteral("notes.txt"), QStringLiteral("upper.JSON")}));
    EXPECT_TRUE(takeConvertRequests(m_container).isEmpty()) << "a second drain finds nothing";
}

TEST_F(ContainerRelay, RequestsComeOldestFirstWhateverTheirNames)
{
    const ConvertRequest newest = request(300, QStringLiteral("/c"));
    const ConvertRequest oldest = request(100, QStringLiteral("/a"));
    const ConvertRequest tiedFirst = request(200, QStringLiteral("/b1"));
    const ConvertRequest tiedSecond = request(200, QStringLiteral("/b2"));
    leave(newest, QStringLiteral("A.json"));
    leave(tiedFirst, QStringLiteral("B.json"));
    leave(tiedSecond, QStringLiteral("C.json"));
    leave(oldest, QStringLiteral("D.json"));

    const QList<ConvertRequest> taken = takeConvertRequests(m_container);
    EXPECT_EQ(taken, (QList<ConvertRequest>{oldest, tiedFirst, tiedSecond, newest}));
}

// All four entries end in ".json", so their names alone do not exclude them. The link's target and
// the big file both hold a valid request; leading spaces are legal JSON, so the size has to be
// what rules the big file out.
TEST_F(ContainerRelay, EntriesThatAreNoPlainFilesAreNeverReadThrough)
{
    // A link to a valid request elsewhere: the link goes, its target stays unread.
    QTemporaryDir elsewhere;
    const ConvertRequest outside = request(1, QStringLiteral("/etc/passwd"));
    const QString target = elsewhere.filePath(QStringLiteral("outside.json"));
    writeFile(target, outside.encode().value());
    // Neither creating a link nor mkfifo makes missing parent folders, so the requests folder must
    // exist first.
    QDir().mkpath(requests());
    ASSERT_TRUE(QFile::link(target, requestFile(QStringLiteral("link.json"))));
    // A named pipe would block a plain read forever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(requestFile(QStringLiteral("pipe.json"))).constData(), 0600), 0);
    // A folder under a request's name.
    QDir().mkpath(requestFile(QStringLiteral("folder.json")));
    // A file far larger than any request.
    writeFile(requestFile(QStringLiteral("huge.json")), QByteArray(5 * 1024 * 1024, ' ') + outside.encode().value());

    EXPECT_TRUE(takeConvertRequests(m_container).isEmpty());
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_EQ(readFile(target), outside.encode().value());
    // The new name no longer ends in ".json", which takes the folder out of later drains and
    // probes.
    EXPECT_EQ(remaining(), QStringList{QStringLiteral("folder.json.unusable")})
        << "the pipe, the link and the big file are gone, the folder moved aside";
    EXPECT_FALSE(hasPendingFinderRequests(m_container));
}

// An entry that can be neither deleted nor moved aside is tried once, then passed over: it never
// counts as a waiting request (which keeps the window hidden) and is never served again.
TEST_F(ContainerRelay, AnEntryThatCannotBeDeletedIsTriedOnceThenPassedOver)
{
    // A folder with something inside cannot be removed by a plain delete.
    QDir().mkpath(requestFile(QStringLiteral("stuck.json")) + QStringLiteral("/inside"));
    // Occupying the name used for moving aside, again with a non-empty folder, makes the rename
    // fail as well.
    QDir().mkpath(requestFile(QStringLiteral("stuck.json.unusable")) + QStringLiteral("/inside"));
    EXPECT_FALSE(hasPendingFinderRequests(m_container)) << "a folder is no request";
    EXPECT_TRUE(takeConvertRequests(m_container).isEmpty());
    EXPECT_TRUE(remaining().contains(QStringLiteral("stuck.json")));

    const ConvertRequest fresh = request(5, QStringLiteral("/home/ana/c.png"));
    leave(fresh);
    EXPECT_TRUE(hasPendingFinderRequests(m_container));
    EXPECT_EQ(takeConvertRequests(m_container), QList<ConvertRequest>{fresh});
    EXPECT_FALSE(hasPendingFinderRequests(m_container));

    if (::geteuid() == 0)
        GTEST_SKIP() << "as root every entry of a read-only folder can still be deleted";
    // A request in a folder this user may not change: served once, then neither pending nor served.
    const ConvertRequest locked = request(6, QStringLiteral("/home/ana/d.png"));
    leave(locked);
    // Without write permission on the folder its entries can be neither unlinked nor renamed,
    // while read and execute still allow listing and opening them.
    ASSERT_TRUE(QFile::setPermissions(requests(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // The probe already says no before the request has been served, yet the drain below still
    // returns it once.
    EXPECT_FALSE(hasPendingFinderRequests(m_container));
    EXPECT_EQ(takeConvertRequests(m_container), QList<ConvertRequest>{locked});
    EXPECT_TRUE(takeConvertRequests(m_container).isEmpty()) << "served again";
    // Write permission must come back so that the temporary directory can be removed. The checks
    // since the change are non-fatal, so this line is reached even when one of them fails.
    QFile::setPermissions(requests(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(ContainerRelay, PendingRequestsAreProbedByTheirNamesEnding)
{
    EXPECT_FALSE(hasPendingFinderRequests(m_container)) << "no requests folder yet";
    writeFile(requestFile(QStringLiteral("a.txt")), "x");
    writeFile(requestFile(QStringLiteral("b.JSON")), "x");
    EXPECT_FALSE(hasPendingFinderRequests(m_container));
    // The content "x" is no valid request, yet it counts as pending: the probe goes by the name
    // and leaves decoding to the drain.
    writeFile(requestFile(QStringLiteral("c.json")), "x");
    EXPECT_TRUE(hasPendingFinderRequests(m_container));
}

TEST_F(ContainerRelay, WithoutAFolderNothingIsWrittenReadOrDeleted)
{
    EXPECT_FALSE(writePresetManifest(3, {}, std::nullopt));
    EXPECT_TRUE(takeConvertRequests(std::nullopt).isEmpty());
    EXPECT_FALSE(hasPendingFinderRequests(std::nullopt));
    removePresetManifest(std::nullopt); // nothing to do, nothing to crash on
}

TEST_F(ContainerRelay, TheManifestIsWrittenWholeAndRemoved)
{
    const QList<PresetManifest::Entry> entries{
        {QUuid::createUuid(), QStringLiteral("PNG"), QStringLiteral("photo"), {QStringLiteral("image")}, true, {}}};
    ASSERT_TRUE(writePresetManifest(3, entries, m_container));
    const QString file = m_dir.filePath(QStringLiteral("presets.json"));
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(readFile(file), (PresetManifest{3, entries}.encode()));
    // Hidden files are listed too, so a leftover temporary file with a leading dot would also fail
    // this.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("presets.json")})
        << "no temporary file left behind";

    removePresetManifest(m_container);
    EXPECT_FALSE(QFile::exists(file));
    removePresetManifest(m_container); // a missing file is no error

    // A "folder" that is a file cannot take the manifest.
    const QString notAFolder = m_dir.filePath(QStringLiteral("plain"));
    writeFile(notAFolder, "x");
    EXPECT_FALSE(writePresetManifest(3, entries, notAFolder));
}

TEST(AppGroupContainer, IsOneFolderUnderTheDataHomeNamedByTheGroup)
{
    const auto container = appGroupContainer();
    ASSERT_TRUE(container.has_value());
    EXPECT_TRUE(QFileInfo(*container).isDir());
    EXPECT_TRUE(container->endsWith(QStringLiteral("/.local/share/L4RKM00R7T.com.larkmoor.tamble")));
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // Removes the folder with its contents, so the next call has to create it afresh rather than
    // return a remembered path.
    QDir(*container).removeRecursively();
    EXPECT_EQ(appGroupContainer(), container) << "made again when it went missing";
    // The mask leaves out the digit for the current user, which Qt reports besides owner, group
    // and other. What remains must be 0x7000: full owner rights and nothing for group or others.
    EXPECT_EQ(QFile::permissions(*container) & 0x7077, ownerOnly);
    // A folder left open by an earlier version is closed to others.
    QFile::setPermissions(*container, ownerOnly | QFileDevice::ReadOther | QFileDevice::ExeOther);
    // Called for its effect on a folder that already exists: the mode must go from 0x7005 back to
    // 0x7000.
    appGroupContainer();
    EXPECT_EQ(QFile::permissions(*container) & 0x7077, ownerOnly);
}
