#pragma once

#include "kit/app_config.h"
#include "kit/keychain_box.h"
#include "kit/test_http_server.h"
#include "support/test_support.h"

#include <QFuture>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace LarkmoorKit::Testing {

// A configuration that points the kit at a local server, under a bundle identifier of the test's
// own so that files of different tests never meet.
inline AppConfig testConfig(const QUrl &baseUrl, const QString &bundleId = QStringLiteral("com.example.kittest"))
{
    AppConfig config;
    config.slug = QStringLiteral("tamble");
    config.bundleId = bundleId;
    config.appName = QStringLiteral("Tamble");
    config.version = QStringLiteral("2.1");
    config.build = QStringLiteral("57");
    config.supportEmail = QStringLiteral("support@example.com");
    config.backendBaseURL = baseUrl;
    config.channel = DistributionChannel::direct;
    return config;
}

// Waits for a future while the calling thread's events run (continuations bound to this thread
// need them); false when it did not finish in time.
template <typename T>
bool finishes(const QFuture<T> &future, int timeoutMs = Tamble::Testing::kStateWaitMs)
{
    return Tamble::Testing::waitUntil([&] { return future.isFinished(); }, timeoutMs);
}

// A file of the test's own for the kit's secrets, so that the session's keyring is never touched: a
// program the test starts takes it through `environment()`, this process once `useHere()` ran
// (until the store goes).
class OwnSecretStore
{
public:
    OwnSecretStore() = default;
    ~OwnSecretStore()
    {
        if (m_usedHere)
            InstallID::useStore(nullptr);
    }
    OwnSecretStore(const OwnSecretStore &) = delete;
    OwnSecretStore &operator=(const OwnSecretStore &) = delete;

    void useHere()
    {
        InstallID::useStore(store);
        m_usedHere = true;
    }
    QString installId(const QString &bundleId) const { return InstallID::get(bundleId, store); }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KIT_HELPER_SECRET_FILE"), path);
        return environment;
    }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("keychain.json"));
    std::shared_ptr<SecretStore> store = std::make_shared<FileSecretStore>(path);

private:
    bool m_usedHere = false;
};

} // namespace LarkmoorKit::Testing
