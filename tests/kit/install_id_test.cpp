/*
 * Checks how InstallID makes, stores and returns an application's identity, and how KeychainBox
 * keys the items beneath it. Both work over a FileSecretStore in a temporary folder, except in the
 * last test, which lets the kit choose its store. The identity is one box item, so a test can
 * plant bytes through a KeychainBox and see what InstallID makes of them.
 */
#include "kit/keychain_box.h"

#include "kit/kit_folder.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace LarkmoorKit;

namespace {

// Gives 0 when the file cannot be examined, so a missing file fails a comparison with 0600.
mode_t fileMode(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // The mask drops the file type and keeps the permission bits: a regular file's 0100600 becomes
    // 0600.
    return st.st_mode & 07777;
}

} // namespace

TEST(InstallIDTest, MadeOnceAndKeptInAFileOnlyTheUserReads)
{
    QTemporaryDir dir;
    // The kit folder does not exist yet, so the first write has to create it.
    const QString path = dir.filePath(QStringLiteral("kit/keychain.json"));
    auto store = std::make_shared<FileSecretStore>(path);

    const QString first = InstallID::get(QStringLiteral("com.example.one"), store);
    // Lower-case hexadecimal without braces: 32 digits and 4 hyphens, the 36 characters other
    // tests count.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(first)
                    .hasMatch())
        << first.toStdString();
    EXPECT_EQ(fileMode(path), mode_t(0600));

    // A later launch reads it back from a new store over the same file.
    EXPECT_EQ(InstallID::get(QStringLiteral("com.example.one"), std::make_shared<FileSecretStore>(path)), first);
    // Another application gets an item and an identity of its own.
    const QString other = InstallID::get(QStringLiteral("com.example.two"), store);
    EXPECT_NE(other, first);
    EXPECT_EQ(InstallID::get(QStringLiteral("com.example.one"), store), first);
    // Adding the second item changed the file, and that must not widen its permissions.
    EXPECT_EQ(fileMode(path), mode_t(0600));
}

TEST(InstallIDTest, StoredTextIsReturnedAsItIsAndBadBytesAreReplaced)
{
    QTemporaryDir dir;
    auto store = std::make_shared<FileSecretStore>(dir.filePath(QStringLiteral("keychain.json")));
    // Service and account have to match the item InstallID uses: the bundle identifier with
    // .identity added, and installId.
    const KeychainBox box{QStringLiteral("com.example.app.identity"), store};

    // ABC does not look like an identity, yet it comes back unchanged: stored text is not checked
    // for its form.
    ASSERT_TRUE(box.write("ABC", QStringLiteral("installId")).has_value());
    EXPECT_EQ(InstallID::get(QStringLiteral("com.example.app"), store), QStringLiteral("ABC"));

    // An item that exists but is empty counts as stored, so no new identity is made.
    ASSERT_TRUE(box.write(QByteArray(), QStringLiteral("installId")).has_value());
    EXPECT_EQ(InstallID::get(QStringLiteral("com.example.app"), store), QString());

    // The byte 0xff never occurs in UTF-8, so this item cannot be read as text. A new identity
    // must replace it in the store as well as in the answer.
    ASSERT_TRUE(box.write(QByteArray("\xff\xfe", 2), QStringLiteral("installId")).has_value());
    const QString replaced = InstallID::get(QStringLiteral("com.example.app"), store);
    EXPECT_EQ(replaced.size(), 36);
    EXPECT_EQ(box.read(QStringLiteral("installId")), replaced.toUtf8());
}

TEST(InstallIDTest, AStoreThatCannotKeepItGivesAFreshIdentityEachTime)
{
    QTemporaryDir dir;
    // The store's folder cannot be made: a file stands where the folder should be.
    Tamble::Testing::writeFile(dir.filePath(QStringLiteral("blocked")), "x");
    auto store = std::make_shared<FileSecretStore>(dir.filePath(QStringLiteral("blocked/keychain.json")));
    // The failed write does not reach the caller; each call still returns a usable identity, but
    // nothing links the two.
    const QString a = InstallID::get(QStringLiteral("com.example.app"), store);
    const QString b = InstallID::get(QStringLiteral("com.example.app"), store);
    EXPECT_EQ(a.size(), 36);
    EXPECT_NE(a, b);
}

TEST(KeychainBoxTest, WriteReplacesTheItemOfItsServiceAndAccountOnly)
{
    QTemporaryDir dir;
    auto store = std::make_shared<FileSecretStore>(dir.filePath(QStringLiteral("keychain.json")));
    // An item is found by service and account together, so changing either one must lead to a
    // different item.
    const KeychainBox box{QStringLiteral("svc"), store};
    EXPECT_EQ(box.read(QStringLiteral("acct")), std::nullopt);
    ASSERT_TRUE(box.write("one", QStringLiteral("acct")).has_value());
    ASSERT_TRUE(box.write("two", QStringLiteral("acct")).has_value());
    ASSERT_TRUE(box.write("three", QStringLiteral("other acct")).has_value());
    EXPECT_EQ(box.read(QStringLiteral("acct")), QByteArray("two"));
    EXPECT_EQ(box.read(QStringLiteral("other acct")), QByteArray("three"));
    EXPECT_EQ(KeychainBox({QStringLiteral("other"), store}).read(QStringLiteral("acct")), std::nullopt);
}

TEST(KeychainBoxTest, WithoutASecretServiceTheKitsFileIsUsed)
{
    // With a Secret Service present the default store need not be the file, and this test would
    // say nothing about the fallback.
    if (SecretServiceStore::isRunning())
        GTEST_SKIP() << "a Secret Service runs on this session bus";
    const QString bundleId = QStringLiteral("com.example.fallback");
    const QString first = InstallID::get(bundleId);
    const QString path = QDir(kitFolder(bundleId)).filePath(QStringLiteral("keychain.json"));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(fileMode(path), mode_t(0600));
    EXPECT_EQ(InstallID::get(bundleId), first);
}
