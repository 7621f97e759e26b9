#pragma once

#include "kit/app_config.h"
#include "kit/appcast.h"
#include "kit/http_client.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

namespace Tamble {
class UserDefaults;
}

namespace LarkmoorKit {

class Workspace;

// Why a check found nothing to offer.
struct UpdaterError
{
    enum Code : int {
        noUpdate = 1001,
        noFeed = 2001,
        noPublicKey = 2002,
        downloadFailed = 2003,
        badSignature = 2004,
        unreadableFeed = 2005,
    };
    QString domain;
    int code = 0;

    bool operator==(const UpdaterError &) const = default;
};

inline constexpr const char *kUpdaterErrorDomain = "LarkmoorKit.Updater";

// Told the result of every check an updater runs, on the updater's thread.
class UpdaterDelegate
{
public:
    virtual ~UpdaterDelegate() = default;
    virtual void updateFound(const AppcastItem &item) = 0;
    virtual void noUpdateFound(const UpdaterError &error) = 0;
    // Besides `updateFound`, when the check that found it was a background one.
    virtual void updateFoundInBackground(const AppcastItem &) {}
};

// What the update facade needs of a software updater.
class Updater
{
public:
    virtual ~Updater() = default;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual void setUpdateCheckInterval(double seconds) = 0;
    // Removes a feed address stored in the user defaults; answers what was stored.
    virtual std::optional<QUrl> clearFeedURLFromUserDefaults() = 0;
    virtual std::optional<QDateTime> lastUpdateCheckDate() const = 0;
    virtual void checkForUpdatesInBackground() = 0;
    // A check the user asked for: a release found is shown on its web page.
    virtual void checkForUpdates() = 0;
    // A check that shows nothing at all.
    virtual void checkForUpdateInformation() = 0;
    // Whether a check can find anything: a build without a feed or its key has nothing to ask.
    virtual bool isConfigured() const { return true; }
};

// The kit's software updater: reads the signed update feed and reports what it offers. It checks
// the feed's detached Ed25519 signature ("<feed>.sig", base64) before it reads a byte of the feed;
// it never downloads or runs an update.
class FeedUpdater : public QObject, public Updater
{
    Q_OBJECT
public:
    struct Settings
    {
        std::optional<QUrl> feedURL;
        QByteArray publicKey; // raw 32 bytes
        QString currentVersion;
        HTTPClient http;
        Tamble::UserDefaults *defaults = nullptr;
        Workspace *workspace = nullptr;
    };

    // "larkmoorkit.updates.*" keys of the updater.
    static constexpr const char *kAutomaticChecksKey = "larkmoorkit.updates.automaticChecks";
    static constexpr const char *kLastCheckKey = "larkmoorkit.updates.lastCheckAt";
    static constexpr const char *kFeedURLKey = "larkmoorkit.updates.feedURL";

    // The feed address, its key and the running version a build names (see AppConfig), over the
    // program's user defaults.
    static Settings settingsFor(const AppConfig &config);

    FeedUpdater(Settings settings, UpdaterDelegate *delegate, QObject *parent = nullptr);

    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    void setUpdateCheckInterval(double seconds) override;
    std::optional<QUrl> clearFeedURLFromUserDefaults() override;
    std::optional<QDateTime> lastUpdateCheckDate() const override;
    void checkForUpdatesInBackground() override;
    void checkForUpdates() override;
    void checkForUpdateInformation() override;
    bool isConfigured() const override;

Q_SIGNALS:
    // A background or user-initiated check found a release; the application may tell the user.
    void updateAvailable(const LarkmoorKit::AppcastItem &item);

private:
    enum class Kind { background, user, information };
    void check(Kind kind);
    void finish(const std::optional<AppcastItem> &found, const UpdaterError &error);
    std::optional<QUrl> feedURL() const;
    void scheduleAutomaticCheck();

    Settings m_settings;
    UpdaterDelegate *m_delegate;
    double m_interval = 86400;
    bool m_checking = false;
    Kind m_kind = Kind::information;
    QTimer m_automatic;
};

} // namespace LarkmoorKit
