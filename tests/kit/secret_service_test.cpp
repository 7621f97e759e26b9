/*
 * Runs the kit's keyring storage against a fake Secret Service on a private D-Bus daemon and
 * checks what becomes of the install identity when the keyring is locked, unlocked or absent. Some
 * tests call the store inside this process over a named connection; others launch a helper program
 * on the same bus, so that nothing is remembered between starts. The fake's items and its locked
 * flag set the scene and also serve as evidence afterwards. A fixture must be started before use,
 * and the tests skip when the daemon gives no address.
 */
#include "kit/keychain_box.h"

#include "kit/kit_folder.h"
#include "support/test_support.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace LarkmoorKit;

namespace {

// A bus of the test's own, so that no desktop's keyring is ever touched.
class PrivateBus
{
public:
    PrivateBus()
    {
        // Without forking, the process held here is the daemon itself, so terminate() reaches it.
        // The daemon prints its address as a line on standard output.
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                        QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
        // If the daemon cannot start or stays silent for ten seconds, the address remains empty,
        // which the tests take as the sign to skip.
        if (m_daemon.waitForReadyRead(10000))
            m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    }
    ~PrivateBus()
    {
        // Qt keeps connections by name for the whole process. Unless they are dropped here, the
        // next fixture would ask for the same name and get the old connection to a daemon that is
        // gone.
        for (const QString &name : m_connections)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished(Tamble::Testing::kStateWaitMs);
    }
    QString address() const { return m_address; }
    // The name is noted for the destructor. It is also how a SecretServiceStore is told which
    // connection to use.
    QDBusConnection connect(const QString &name)
    {
        m_connections.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

// Just enough of the Secret Service to store, find, read and delete items.
class FakeSecretService : public QDBusVirtualObject
{
public:
    struct Item
    {
        QMap<QString, QString> attributes;
        QByteArray secret;
    };
    // Keyed by object path and not guarded by a lock. The service thread changes it while a call
    // is handled, so the tests touch it between calls, when the blocking caller has its answer.
    QMap<QString, Item> items;
    // Atomic, like the counter below, because the test's thread and the service's thread both use
    // it.
    std::atomic<bool> locked = false;
    std::atomic<int> dismissed = 0;

    QString introspect(const QString &) const override { return QString(); }

    // Handles every path below the registered root, so collection, items, session and prompts
    // share this one function, told apart by member name and, for items, by path.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString member = message.member();
        const QString path = message.path();
        QDBusMessage reply = message.createReply();
        if (member == u"OpenSession") {
            reply << QVariant::fromValue(QDBusVariant(QString())) << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/session/s1")));
        } else if (member == u"SearchItems") {
            const auto wanted = qdbus_cast<QMap<QString, QString>>(message.arguments().at(0));
            QList<QDBusObjectPath> found;
            for (auto it = items.cbegin(); it != items.cend(); ++it) {
                // An item matches when it has every wanted attribute with the same value; further
                // attributes on the item do not matter.
                bool matches = true;
                for (auto w = wanted.cbegin(); w != wanted.cend(); ++w)
                    matches = matches && it->attributes.value(w.key()) == w.value();
                if (matches)
                    found.append(QDBusObjectPath(it.key()));
            }
            // The reply has two lists, unlocked matches first and locked ones second. A locked
            // keyring thus still reveals that an item exists, though not its secret.
            reply << QVariant::fromValue(locked ? QList<QDBusObjectPath>() : found)
                  << QVariant::fromValue(locked ? found : QList<QDBusObjectPath>());
        } else if (member == u"CreateItem") {
            if (locked) {
                // The path "/" stands for no object: here no item was made and a prompt is offered
                // instead. The successful branch answers the other way round, with an item and no
                // prompt.
                reply << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))
                      << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/prompt/p1")));
            } else {
                const QVariantMap properties = qdbus_cast<QVariantMap>(message.arguments().at(0));
                Item item;
                item.attributes = qdbus_cast<QMap<QString, QString>>(properties.value(QStringLiteral("org.freedesktop.Secret.Item.Attributes")));
                const QDBusArgument secret = message.arguments().at(1).value<QDBusArgument>();
                QDBusObjectPath session;
                QByteArray parameters;
                QString contentType;
                // The secret is a structure of session, parameters, value and content type. The
                // fields must be read in that order, although just the value is kept.
                secret.beginStructure();
                secret >> session >> parameters >> item.secret >> contentType;
                secret.endStructure();
                const QString itemPath = QStringLiteral("/org/freedesktop/secrets/collection/login/%1").arg(++m_next);
                // Creation adds an item under a new path and ignores any request to replace. An
                // old item disappears only through Delete.
                items.insert(itemPath, item);
                reply << QVariant::fromValue(QDBusObjectPath(itemPath)) << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
            }
        } else if (member == u"GetSecret" && items.contains(path)) {
            QDBusArgument secret;
            secret.beginStructure();
            secret << QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/session/s1")) << QByteArray() << items[path].secret
                   << QStringLiteral("text/plain");
            secret.endStructure();
            reply << QVariant::fromValue(secret);
        } else if (member == u"Delete" && items.contains(path)) {
            items.remove(path);
            reply << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
        } else if (member == u"Dismiss") {
            ++dismissed;
        } else if (member != u"Close") {
            // Reached by unknown methods and also by GetSecret or Delete for a path that holds no
            // item. Close falls past it and gets the empty reply.
            reply = message.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.NoSuchObject"), path);
        }
        // The reply has to be sent by hand, since returning true tells Qt that the message has
        // been dealt with.
        connection.send(reply);
        return true;
    }

private:
    // Counts up and is never reset, so the path of a deleted item is not given to a new one.
    int m_next = 0;
};

// Ties the bus, the fake and a store together. The bus is declared first and so outlives the
// connections and the service when the members are destroyed in reverse.
struct SecretServiceFixture
{
    PrivateBus bus;
    // The service answers on a thread of its own: the kit's calls block the calling thread.
    QThread serviceThread;
    FakeSecretService service;
    QDBusConnection serviceSide = bus.connect(QStringLiteral("kit-test-secrets"));
    QDBusConnection clientSide = bus.connect(QStringLiteral("kit-test-client"));
    std::shared_ptr<SecretServiceStore> store = std::make_shared<SecretServiceStore>(QStringLiteral("kit-test-client"));

    ~SecretServiceFixture()
    {
        // Calls are cut off first, then the thread is stopped and awaited, because a QThread must
        // not be destroyed while it runs. If start() was never called, quit() and wait() return at
        // once.
        serviceSide.unregisterObject(QStringLiteral("/org/freedesktop/secrets"), QDBusConnection::UnregisterTree);
        serviceThread.quit();
        serviceThread.wait();
    }

    bool start()
    {
        // Qt delivers calls in the thread the object belongs to, so the move comes before
        // registration. The service name is claimed last, when the object is ready to answer.
        service.moveToThread(&serviceThread);
        serviceThread.start();
        return serviceSide.isConnected() && clientSide.isConnected()
            && serviceSide.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &service, QDBusConnection::SubPath)
            && serviceSide.registerService(QStringLiteral("org.freedesktop.secrets"));
    }
};

} // namespace

TEST(SecretServiceStoreTest, KeepsTheInstallIdentityAsAGenericItem)
{
    SecretServiceFixture f;
    if (f.bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    ASSERT_TRUE(f.start());

    const QString first = InstallID::get(QStringLiteral("com.example.app"), f.store);
    EXPECT_EQ(first.size(), 36);
    ASSERT_EQ(f.service.items.size(), 1);
    const auto item = f.service.items.first();
    EXPECT_EQ(item.attributes.value(QStringLiteral("service")), QStringLiteral("com.example.app.identity"));
    EXPECT_EQ(item.attributes.value(QStringLiteral("account")), QStringLiteral("installId"));
    EXPECT_EQ(item.secret, first.toUtf8());
    // The second call must find the stored item; a newly made identity would differ.
    EXPECT_EQ(InstallID::get(QStringLiteral("com.example.app"), f.store), first);

    const KeychainBox box{QStringLiteral("com.example.app.identity"), f.store};
    // This service and account are those of the identity above, so the write meets an existing
    // item. As the fake never replaces on creation, the count of one below shows that the store
    // deleted the old item.
    ASSERT_TRUE(box.write("second", QStringLiteral("installId")).has_value());
    EXPECT_EQ(f.service.items.size(), 1); // replaced, not added
    EXPECT_EQ(box.read(QStringLiteral("installId")), QByteArray("second"));
    // A write replaces only the item of its own account.
    ASSERT_TRUE(box.write("other", QStringLiteral("elsewhere")).has_value());
    EXPECT_EQ(f.service.items.size(), 2);
    EXPECT_EQ(box.read(QStringLiteral("installId")), QByteArray("second"));
    EXPECT_EQ(box.read(QStringLiteral("elsewhere")), QByteArray("other"));
}

TEST(SecretServiceStoreTest, ALockedKeyringIsNeverUnlockedByTheKit)
{
    SecretServiceFixture f;
    if (f.bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    ASSERT_TRUE(f.start());
    const KeychainBox box{QStringLiteral("svc"), f.store};
    ASSERT_TRUE(box.write("kept", QStringLiteral("acct")).has_value());
    f.service.locked = true;
    EXPECT_EQ(box.read(QStringLiteral("acct")), std::nullopt);
    EXPECT_EQ(box.write("new", QStringLiteral("acct")).error(), KeychainError{KeychainError::locked});
    // The refused write must not have deleted the old item first, or the secret would be lost.
    EXPECT_EQ(f.service.items.first().secret, QByteArray("kept"));

    // With no items, the search has no locked match to report. The store then learns of the lock
    // from CreateItem, which answers with a prompt.
    f.service.items.clear();
    EXPECT_EQ(box.write("new", QStringLiteral("acct")).error(), KeychainError{KeychainError::locked});
    // The prompt the service offered is dismissed, without waiting for it.
    EXPECT_TRUE(Tamble::Testing::waitUntil([&] { return f.service.dismissed == 1; }));
}

// Without anyone owning the service name, reading finds nothing and writing reports an error.
TEST(SecretServiceStoreTest, ABusWithoutTheServiceStoresNothing)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    QDBusConnection client = bus.connect(QStringLiteral("kit-test-lonely"));
    ASSERT_TRUE(client.isConnected());
    SecretServiceStore store(QStringLiteral("kit-test-lonely"));
    EXPECT_EQ(store.read(QStringLiteral("svc"), QStringLiteral("acct")), std::nullopt);
    EXPECT_FALSE(store.write(QStringLiteral("svc"), QStringLiteral("acct"), "x").has_value());
}

namespace {

// The kit's install identity as a fresh start of a program with the fixture's bus as its session bus
// reads it.
QString launchReadsInstallId(const SecretServiceFixture &f, const QString &bundleId)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The rest of the environment is copied, so the helper differs from the test in its session
    // bus alone.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), f.bus.address());
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(LARKMOORKIT_HELPER), {QStringLiteral("install-id"), bundleId});
    // Covers a failed start, a timeout, a crash and an error code. The text returned is 11
    // characters long, so the checks for 36 characters catch it, even where two failed launches
    // would compare equal.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("<no answer>");
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Gives the permission bits without the file type, or 0 when the file cannot be examined, so a
// missing file fails the comparison with 0600.
mode_t fileMode(const QString &path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

// A session whose Secret Service has no unlocked collection (no keyring unlocked at login): the
// identity goes to the user's own file and stays the same at every start, also once the keyring
// is unlocked. Where the service can keep it, it is kept there alone.
TEST(SecretServiceStoreTest, TheInstallIdentityStaysTheSameAcrossLaunchesWhateverTheKeyringsState)
{
    SecretServiceFixture f;
    if (f.bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    ASSERT_TRUE(f.start());

    const QString lockedApp = QStringLiteral("com.example.keyring.locked");
    const QString file = QDir(kitFolder(lockedApp)).filePath(QStringLiteral("keychain.json"));
    f.service.locked = true;
    const QString first = launchReadsInstallId(f, lockedApp);
    EXPECT_EQ(first.size(), 36) << first.toStdString();
    EXPECT_EQ(launchReadsInstallId(f, lockedApp), first);
    EXPECT_EQ(fileMode(file), mode_t(0600));
    // The keyring could now take an identity, but the one in the file has been handed out already
    // and must go on being used.
    f.service.locked = false;
    EXPECT_EQ(launchReadsInstallId(f, lockedApp), first);
    EXPECT_TRUE(f.service.items.isEmpty()) << "no second identity was made for the unlocked keyring";

    const QString unlockedApp = QStringLiteral("com.example.keyring.unlocked");
    const QString kept = launchReadsInstallId(f, unlockedApp);
    EXPECT_EQ(kept.size(), 36) << kept.toStdString();
    EXPECT_EQ(launchReadsInstallId(f, unlockedApp), kept);
    ASSERT_EQ(f.service.items.size(), 1);
    EXPECT_EQ(f.service.items.first().secret, kept.toUtf8());
    EXPECT_FALSE(QFile::exists(QDir(kitFolder(unlockedApp)).filePath(QStringLiteral("keychain.json"))));
}

// An identity the keyring keeps is the install's for good: a start that finds the keyring locked
// cannot read it, and what that start makes must not outlive it, in the keyring or in the file.
TEST(SecretServiceStoreTest, ALockedStartKeepsTheKeyringsIdentityForTheNextStarts)
{
    SecretServiceFixture f;
    if (f.bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    ASSERT_TRUE(f.start());

    const QString app = QStringLiteral("com.example.keyring.sometimes");
    const QString file = QDir(kitFolder(app)).filePath(QStringLiteral("keychain.json"));
    const QString kept = launchReadsInstallId(f, app);
    ASSERT_EQ(kept.size(), 36) << kept.toStdString();

    // The fake now lists the identity as a locked match. In the test before, the locked search
    // found nothing; that difference tells a start whether the keyring already holds an identity.
    f.service.locked = true;
    // Not compared with the kept identity, since the secret cannot be read while locked; it must
    // merely not be stored.
    const QString whileLocked = launchReadsInstallId(f, app);
    EXPECT_EQ(whileLocked.size(), 36) << whileLocked.toStdString();
    EXPECT_FALSE(QFile::exists(file)) << "the locked start left an identity of its own in the file";

    f.service.locked = false;
    // Asked twice, so that the first start after unlocking is also shown to leave the right
    // identity behind for the second.
    EXPECT_EQ(launchReadsInstallId(f, app), kept);
    EXPECT_EQ(launchReadsInstallId(f, app), kept);
    ASSERT_EQ(f.service.items.size(), 1);
    EXPECT_EQ(f.service.items.first().secret, kept.toUtf8());
}

// Installs whose locked start already put a second identity in the file get the keyring's back.
TEST(SecretServiceStoreTest, TheKeyringsIdentityWinsOverAStrayOneInTheFile)
{
    SecretServiceFixture f;
    if (f.bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    ASSERT_TRUE(f.start());

    const QString app = QStringLiteral("com.example.keyring.stray");
    const QString kept = launchReadsInstallId(f, app);
    ASSERT_EQ(kept.size(), 36) << kept.toStdString();
    const QString file = QDir(kitFolder(app)).filePath(QStringLiteral("keychain.json"));
    FileSecretStore stray(file);
    // Service and account must be the ones the kit itself uses, or the helper would not come
    // across this entry.
    ASSERT_TRUE(stray.write(app + QStringLiteral(".identity"), QStringLiteral("installId"), "stray").has_value());

    // The unlocked start both answers with the keyring's identity and removes the stray entry, as
    // the next check shows.
    EXPECT_EQ(launchReadsInstallId(f, app), kept);
    EXPECT_EQ(stray.read(app + QStringLiteral(".identity"), QStringLiteral("installId")), std::nullopt);
    // With the keyring unreadable again, a stray entry left in the file could come back as the
    // answer.
    f.service.locked = true;
    EXPECT_NE(launchReadsInstallId(f, app), QStringLiteral("stray"));
}
