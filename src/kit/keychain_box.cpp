/*
 * Keeps small secrets under a service and an account, either through D-Bus calls to the Secret
 * Service or in a JSON file. InstallID::get goes through a KeychainBox to a SecretStore;
 * defaultSecretStore picks that store, and ServiceOrFileStore combines the service with the file.
 * Calls for an item block for up to kCallTimeoutMs, and registerTypes must run before one carries
 * a secret or an attribute map. The stores cache no items, so a read goes back to the service or
 * the file. The store set by useStore lives in a process-wide slot guarded by a mutex.
 */
#include "kit/keychain_box.h"

#include "kit/kit_folder.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUuid>

#include <sys/stat.h>

namespace {

// The Secret Service's secret: (session, parameters, value, content type).
struct ServiceSecret
{
    // The field order is the wire order, D-Bus signature "(oayays)"; both streaming operators
    // below must follow it.
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

} // namespace

// The macro specialises a template at global scope, so the unnamed namespace is closed before it
// and reopened after.
Q_DECLARE_METATYPE(ServiceSecret)

namespace {

// Found by argument-dependent lookup when qDBusRegisterMetaType sets up the marshalling, so it has
// to stay in the namespace of ServiceSecret.
QDBusArgument &operator<<(QDBusArgument &argument, const ServiceSecret &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ServiceSecret &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

const QString kSecretsService = QStringLiteral("org.freedesktop.secrets");
const QString kSecretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
// An alias path: the service resolves it to whichever collection is currently the default.
const QString kDefaultCollection = QStringLiteral("/org/freedesktop/secrets/aliases/default");
// A call that the service would answer by asking the user is not waited for that long.
constexpr int kCallTimeoutMs = 5000;

// The static initialiser runs the registration once, even with several threads calling. QtDBus
// cannot marshal either type before it, so the item methods call this first.
void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<ServiceSecret>();
        qDBusRegisterMetaType<QMap<QString, QString>>(); // the items' attributes, "a{ss}"
        return true;
    }();
    Q_UNUSED(registered);
}

// Searching and creating share this map, so a written item is found again. A changed key or value
// here would leave items stored earlier out of reach.
QMap<QString, QString> itemAttributes(const QString &service, const QString &account)
{
    return {{QStringLiteral("xdg:schema"), QStringLiteral("org.freedesktop.Secret.Generic")},
            {QStringLiteral("service"), service},
            {QStringLiteral("account"), account}};
}

// Items found by attributes: unlocked first, then locked.
struct Found
{
    QList<QDBusObjectPath> unlocked;
    QList<QDBusObjectPath> locked;
};

// None means that the call failed; a Found with two empty lists means that the service answered
// and has no such item. remove() relies on the difference: the first is an error, the second a
// success.
std::optional<Found> searchItems(const QDBusConnection &bus, const QString &service, const QString &account)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kSecretsService, kSecretsPath, kServiceInterface,
                                                       QStringLiteral("SearchItems"));
    call << QVariant::fromValue(itemAttributes(service, account));
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return std::nullopt;
    Found found;
    found.unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
    found.locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
    return found;
}

// The "plain" algorithm negotiates no encryption. The reply holds the algorithm's output, which is
// not needed here, and then the session's path, hence index 1.
std::optional<QDBusObjectPath> openPlainSession(const QDBusConnection &bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kSecretsService, kSecretsPath, kServiceInterface,
                                                       QStringLiteral("OpenSession"));
    call << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return std::nullopt;
    return qdbus_cast<QDBusObjectPath>(reply.arguments().at(1));
}

// Lets the service drop the session. The reply is ignored because the caller's outcome is already
// settled by then.
void closeSession(const QDBusConnection &bus, const QDBusObjectPath &session)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kSecretsService, session.path(),
                                                       QStringLiteral("org.freedesktop.Secret.Session"),
                                                       QStringLiteral("Close"));
    bus.call(call, QDBus::Block, kCallTimeoutMs);
}

// The Secret Service answers with the path "/" when it needs no prompt. So "/" gives true, and a
// path such as "/org/freedesktop/secrets/prompt/p1" gives false.
bool isNoPrompt(const QDBusObjectPath &prompt)
{
    return prompt.path() == u"/" || prompt.path().isEmpty();
}

// The file maps service to account to base64 text, as in {"app.identity":{"installId":"YWJj"}}. A
// missing file, an unreadable one and one that is not a JSON object all read as no items.
QJsonObject readItems(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return document.isObject() ? document.object() : QJsonObject();
}

std::expected<void, LarkmoorKit::KeychainError> writeItems(const QString &path, const QJsonObject &items)
{
    // QSaveFile does not create folders, so the path is made first; mkpath also succeeds when the
    // folder exists.
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder))
        return std::unexpected(LarkmoorKit::KeychainError{LarkmoorKit::KeychainError::ioFailure});
    // The bytes go to a staging file that replaces the real one at commit(). Every early return
    // below leaves the earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(LarkmoorKit::KeychainError{LarkmoorKit::KeychainError::ioFailure});
    // Only the user may read the items; set on the staging file before anything is written into it.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0)
        return std::unexpected(LarkmoorKit::KeychainError{LarkmoorKit::KeychainError::ioFailure});
    const QByteArray bytes = QJsonDocument(items).toJson(QJsonDocument::Compact);
    // A short write skips commit(), so a truncated file cannot take the place of the old one.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return std::unexpected(LarkmoorKit::KeychainError{LarkmoorKit::KeychainError::ioFailure});
    return {};
}

} // namespace

namespace LarkmoorKit {

// Calling sessionBus() opens the connection and registers it under its name; the methods then look
// it up by that name.
SecretServiceStore::SecretServiceStore() : m_connectionName(QDBusConnection::sessionBus().name()) {}

// The connection must already be registered under this name. An unknown name gives a disconnected
// bus, which the methods report as no item or notAvailable.
SecretServiceStore::SecretServiceStore(const QString &connectionName) : m_connectionName(connectionName) {}

bool SecretServiceStore::isRunning()
{
    return isRunning(QDBusConnection::sessionBus().name());
}

bool SecretServiceStore::isRunning(const QString &connectionName)
{
    QDBusConnection bus(connectionName);
    // interface() is null without a connection, so this test has to come before the query.
    if (!bus.isConnected() || !bus.interface())
        return false;
    // This asks only whether the name has an owner and does not start the service. A failed query
    // counts as not running.
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(kSecretsService);
    return registered.isValid() && registered.value();
}

// A locked item gives none, just like a missing one; holdsUnreadable tells the two apart.
std::optional<QByteArray> SecretServiceStore::read(const QString &service, const QString &account)
{
    registerTypes();
    const QDBusConnection bus(m_connectionName);
    if (!bus.isConnected())
        return std::nullopt;
    const auto found = searchItems(bus, service, account);
    if (!found || found->unlocked.isEmpty())
        return std::nullopt;
    const auto session = openPlainSession(bus);
    if (!session)
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kSecretsService, found->unlocked.first().path(),
                                                       kItemInterface, QStringLiteral("GetSecret"));
    call << QVariant::fromValue(*session);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    // Closed before the reply is judged, so a failed GetSecret does not leave the session open.
    closeSession(bus, *session);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    const ServiceSecret secret = qdbus_cast<ServiceSecret>(reply.arguments().at(0));
    return secret.value;
}

std::expected<void, KeychainError> SecretServiceStore::write(const QString &service, const QString &account,
                                                             const QByteArray &data)
{
    registerTypes();
    // Removal comes first because it also checks the connection and reports a locked item, which
    // ends the write before a session is opened.
    if (auto removed = remove(service, account); !removed)
        return removed;
    const QDBusConnection bus(m_connectionName);
    const auto session = openPlainSession(bus);
    if (!session)
        return std::unexpected(KeychainError{KeychainError::notAvailable});
    QVariantMap properties;
    properties.insert(QStringLiteral("org.freedesktop.Secret.Item.Label"), service);
    properties.insert(QStringLiteral("org.freedesktop.Secret.Item.Attributes"),
                      QVariant::fromValue(itemAttributes(service, account)));
    const ServiceSecret secret{*session, QByteArray(), data, QStringLiteral("text/plain")};
    QDBusMessage call = QDBusMessage::createMethodCall(kSecretsService, kDefaultCollection, kCollectionInterface,
                                                       QStringLiteral("CreateItem"));
    // The final true asks the service to replace an item with the same attributes.
    call << properties << QVariant::fromValue(secret) << true;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    closeSession(bus, *session);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return std::unexpected(KeychainError{KeychainError::writeFailed});
    // The reply is the new item's path, then a prompt path. A real prompt means that the item has
    // not been created yet.
    const auto prompt = qdbus_cast<QDBusObjectPath>(reply.arguments().at(1));
    if (!isNoPrompt(prompt)) {
        // A locked collection: the service wants to ask the user. The kit never does.
        QDBusMessage dismiss = QDBusMessage::createMethodCall(kSecretsService, prompt.path(),
                                                              QStringLiteral("org.freedesktop.Secret.Prompt"),
                                                              QStringLiteral("Dismiss"));
        // Nothing waits for the answer, since the write is reported as locked either way.
        bus.call(dismiss, QDBus::NoBlock);
        return std::unexpected(KeychainError{KeychainError::locked});
    }
    return {};
}

// A lost connection or failed search counts as false: only an item the service itself lists as
// locked gives true.
bool SecretServiceStore::holdsUnreadable(const QString &service, const QString &account)
{
    registerTypes();
    const QDBusConnection bus(m_connectionName);
    if (!bus.isConnected())
        return false;
    const auto found = searchItems(bus, service, account);
    return found && !found->locked.isEmpty();
}

std::expected<void, KeychainError> SecretServiceStore::remove(const QString &service, const QString &account)
{
    registerTypes();
    const QDBusConnection bus(m_connectionName);
    if (!bus.isConnected())
        return std::unexpected(KeychainError{KeychainError::notAvailable});
    const auto found = searchItems(bus, service, account);
    if (!found)
        return std::unexpected(KeychainError{KeychainError::notAvailable});
    // Checked before the loop, so a locked match stops the removal while the unlocked ones are
    // still in place.
    if (!found->locked.isEmpty())
        return std::unexpected(KeychainError{KeychainError::locked});
    // Several items may match the attributes, and each one is deleted. The first failure ends the
    // loop; deletions already made stay.
    for (const QDBusObjectPath &item : found->unlocked) {
        QDBusMessage call = QDBusMessage::createMethodCall(kSecretsService, item.path(), kItemInterface,
                                                           QStringLiteral("Delete"));
        const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return std::unexpected(KeychainError{KeychainError::writeFailed});
        // Delete answers with a prompt path. A real prompt means that the item is still there
        // until the user agrees, so it counts as locked.
        if (reply.arguments().size() == 1 && !isNoPrompt(qdbus_cast<QDBusObjectPath>(reply.arguments().at(0))))
            return std::unexpected(KeychainError{KeychainError::locked});
    }
    return {};
}

FileSecretStore::FileSecretStore(QString filePath) : m_filePath(std::move(filePath)) {}

std::optional<QByteArray> FileSecretStore::read(const QString &service, const QString &account)
{
    // A missing service or account passes through as an undefined value and fails the string test
    // below, so neither needs a check of its own.
    const QJsonValue value = readItems(m_filePath).value(service).toObject().value(account);
    if (!value.isString())
        return std::nullopt;
    // Values are base64 because a JSON string cannot hold arbitrary bytes: "YWJj" gives "abc".
    // Stored empty data comes back as an empty array, not as none.
    return QByteArray::fromBase64(value.toString().toLatin1());
}

std::expected<void, KeychainError> FileSecretStore::write(const QString &service, const QString &account,
                                                          const QByteArray &data)
{
    QJsonObject items = readItems(m_filePath);
    // This is a copy of the nested object, so it must be inserted into items again for the change
    // to reach the file.
    QJsonObject serviceItems = items.value(service).toObject();
    serviceItems.insert(account, QString::fromLatin1(data.toBase64()));
    items.insert(service, serviceItems);
    return writeItems(m_filePath, items);
}

std::expected<void, KeychainError> FileSecretStore::remove(const QString &service, const QString &account)
{
    QJsonObject items = readItems(m_filePath);
    QJsonObject serviceItems = items.value(service).toObject();
    // Removing an item that is not there succeeds and leaves the file untouched.
    if (!serviceItems.contains(account))
        return {};
    serviceItems.remove(account);
    // No empty objects are left behind: removing "a" from {"s":{"a":"YWJj"}} empties "s", then the
    // whole object, and the file itself is deleted.
    if (serviceItems.isEmpty())
        items.remove(service);
    else
        items.insert(service, serviceItems);
    if (items.isEmpty())
        return QFile::remove(m_filePath) ? std::expected<void, KeychainError>()
                                         : std::unexpected(KeychainError{KeychainError::ioFailure});
    return writeItems(m_filePath, items);
}

// The file keeps its concrete type because read() calls remove(), which SecretStore does not
// offer.
ServiceOrFileStore::ServiceOrFileStore(std::shared_ptr<SecretStore> service, std::shared_ptr<FileSecretStore> file)
    : m_service(std::move(service)), m_file(std::move(file))
{
}

std::optional<QByteArray> ServiceOrFileStore::read(const QString &service, const QString &account)
{
    auto kept = m_file->read(service, account);
    // The service's value wins. If it holds "x" and the file "y", "x" is returned and the file's
    // item removed; a failed removal does not change the result. The file's value is returned only
    // when the service gives none.
    if (auto held = m_service->read(service, account)) {
        if (kept && *kept != *held)
            (void)m_file->remove(service, account);
        return held;
    }
    return kept;
}

std::expected<void, KeychainError> ServiceOrFileStore::write(const QString &service, const QString &account,
                                                             const QByteArray &data)
{
    // The locked item is the one; a value of this start's own would outlive the lock in the file.
    if (m_service->holdsUnreadable(service, account))
        return std::unexpected(KeychainError{KeychainError::locked});
    // The service is tried only while the file has no item for this account. If its write fails or
    // reads back different bytes, control falls through to the file.
    if (!m_file->read(service, account)) {
        // A write the service accepts may still land where it cannot be read back (an item in a
        // locked collection): only a read of the same bytes counts as stored.
        if (m_service->write(service, account, data) && m_service->read(service, account) == data)
            return {};
    }
    return m_file->write(service, account, data);
}

std::shared_ptr<SecretStore> defaultSecretStore(const QString &bundleId)
{
    return defaultSecretStore(bundleId, QDBusConnection::sessionBus().name());
}

std::shared_ptr<SecretStore> defaultSecretStore(const QString &bundleId, const QString &connectionName)
{
    // Only the path is built here; the folder and file appear with the first write.
    auto file = std::make_shared<FileSecretStore>(QDir(kitFolder(bundleId)).filePath(QStringLiteral("keychain.json")));
    // The choice is made once, when the store is built. A service that starts later is noticed
    // only by a new call.
    if (SecretServiceStore::isRunning(connectionName))
        return std::make_shared<ServiceOrFileStore>(std::make_shared<SecretServiceStore>(connectionName), std::move(file));
    return file;
}

std::optional<QByteArray> KeychainBox::read(const QString &account) const
{
    // A box without a store reads as empty, while write() reports notAvailable.
    return store ? store->read(service, account) : std::nullopt;
}

std::expected<void, KeychainError> KeychainBox::write(const QByteArray &data, const QString &account) const
{
    if (!store)
        return std::unexpected(KeychainError{KeychainError::notAvailable});
    return store->write(service, account, data);
}

namespace InstallID {
namespace {

struct StoreSlot
{
    QMutex lock;
    std::shared_ptr<SecretStore> store;
};

// The slot is built on first use, so useStore and get work whatever the order of static
// initialisation.
StoreSlot &storeSlot()
{
    static StoreSlot slot;
    return slot;
}

} // namespace

void useStore(std::shared_ptr<SecretStore> store)
{
    QMutexLocker locker(&storeSlot().lock);
    storeSlot().store = std::move(store);
}

QString get(const QString &bundleId)
{
    std::shared_ptr<SecretStore> store;
    {
        // The pointer is copied under the lock, which is released before the store is used, so
        // slow bus calls do not hold up useStore or other callers.
        QMutexLocker locker(&storeSlot().lock);
        store = storeSlot().store;
    }
    return get(bundleId, store ? std::move(store) : defaultSecretStore(bundleId));
}

QString get(const QString &bundleId, std::shared_ptr<SecretStore> store)
{
    const KeychainBox box{bundleId + QStringLiteral(".identity"), std::move(store)};
    const QString account = QStringLiteral("installId");
    if (const auto stored = box.read(account)) {
        // Stored text is returned as it is, UUID or not; bytes that are not UTF-8 are replaced.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // decode() does its work on conversion to QString, so hasError() is meaningful only after
        // this line. With Stateless, a sequence cut off at the end, such as a lone byte C3, counts
        // as an error too, and a fresh identifier is made.
        const QString text = decoder.decode(*stored);
        if (!decoder.hasError())
            return text;
    }
    // The result of the write below is dropped: a locked or failing store still yields an
    // identifier, but the next call then makes a different one.
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    (void)box.write(fresh.toUtf8(), account);
    return fresh;
}

} // namespace InstallID

} // namespace LarkmoorKit
