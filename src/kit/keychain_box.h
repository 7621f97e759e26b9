#pragma once

#include <QByteArray>
#include <QString>

#include <expected>
#include <memory>
#include <optional>

namespace LarkmoorKit {

// A failure of the secret store, with its status code.
struct KeychainError
{
    enum Status : int {
        notAvailable = -25291, // no store answers
        locked = -25308,       // the store would have to ask the user first
        writeFailed = -25299,
        ioFailure = -36,
    };
    int osStatus = 0;
    bool operator==(const KeychainError &) const = default;
};

// A per-user store of small generic items, each found by service and account.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    virtual std::optional<QByteArray> read(const QString &service, const QString &account) = 0;
    // Stores the data, replacing an earlier item.
    virtual std::expected<void, KeychainError> write(const QString &service, const QString &account,
                                                     const QByteArray &data) = 0;
    // Whether the store holds an item that it cannot hand out now (a locked keyring's).
    virtual bool holdsUnreadable(const QString &, const QString &) { return false; }
};

// The freedesktop Secret Service (org.freedesktop.secrets) on the session bus: items in the
// default collection with the attributes "service" and "account". It never asks the user: a
// locked collection reads as empty and refuses writes.
class SecretServiceStore : public SecretStore
{
public:
    SecretServiceStore();
    // On another bus connection (tests use a private bus).
    explicit SecretServiceStore(const QString &connectionName);
    // Whether a Secret Service runs on the session bus (or the named connection's bus) now.
    static bool isRunning();
    static bool isRunning(const QString &connectionName);

    std::optional<QByteArray> read(const QString &service, const QString &account) override;
    std::expected<void, KeychainError> write(const QString &service, const QString &account,
                                             const QByteArray &data) override;
    bool holdsUnreadable(const QString &service, const QString &account) override;

private:
    // Deletes the items of the service and account; a missing item is no error.
    std::expected<void, KeychainError> remove(const QString &service, const QString &account);

    QString m_connectionName;
};

// Where no Secret Service runs: one JSON file of items, readable and writable by the user only
// (mode 0600), replaced atomically on every change.
class FileSecretStore : public SecretStore
{
public:
    explicit FileSecretStore(QString filePath);

    std::optional<QByteArray> read(const QString &service, const QString &account) override;
    std::expected<void, KeychainError> write(const QString &service, const QString &account,
                                             const QByteArray &data) override;
    std::expected<void, KeychainError> remove(const QString &service, const QString &account);

private:
    QString m_filePath;
};

// The Secret Service with the kit's file beside it. A service may be unable to keep an item: a
// locked collection (no keyring unlocked at login, as on many desktops outside GNOME or with
// automatic login) reads as empty and refuses writes without asking the user. What the service
// cannot both store and read back goes to the file, and from then on lives there, so an item kept
// there stays the same when the service becomes usable later. An item the service holds stays
// the one: while it is locked nothing else is stored for it, and a copy the file got meanwhile (as
// earlier versions wrote one) gives way to it as soon as it can be read.
class ServiceOrFileStore : public SecretStore
{
public:
    ServiceOrFileStore(std::shared_ptr<SecretStore> service, std::shared_ptr<FileSecretStore> file);

    std::optional<QByteArray> read(const QString &service, const QString &account) override;
    std::expected<void, KeychainError> write(const QString &service, const QString &account,
                                             const QByteArray &data) override;

private:
    std::shared_ptr<SecretStore> m_service;
    std::shared_ptr<FileSecretStore> m_file;
};

// The store the kit uses for an application: the Secret Service, backed by the file
// "keychain.json" in the kit's folder, where one runs on the session bus (or the named
// connection's bus); else that file alone.
std::shared_ptr<SecretStore> defaultSecretStore(const QString &bundleId);
std::shared_ptr<SecretStore> defaultSecretStore(const QString &bundleId, const QString &connectionName);

// Items of one service.
struct KeychainBox
{
    QString service;
    std::shared_ptr<SecretStore> store;

    std::optional<QByteArray> read(const QString &account) const;
    std::expected<void, KeychainError> write(const QByteArray &data, const QString &account) const;
};

// The install identity: a random lower-case UUID made on first use and kept in the secret store
// under "<bundle id>.identity" / "installId", so that one installation's reports carry one
// identifier across launches. Never log it.
namespace InstallID {
// From the store `useStore` gave, else from the session's (`defaultSecretStore`), read at every call.
QString get(const QString &bundleId);
QString get(const QString &bundleId, std::shared_ptr<SecretStore> store);
// Puts a store in the place of the session's for every later `get(bundleId)` of this process (tests
// keep the kit off the user's keyring with it); none gives the session's back.
void useStore(std::shared_ptr<SecretStore> store);
} // namespace InstallID

} // namespace LarkmoorKit
