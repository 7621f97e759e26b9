/*
 * Looks for a newer release in a signed update feed and reports the outcome. A check runs as one
 * chain: the signature is fetched, then the feed, then the feed's bytes are verified, parsed and
 * compared with the running version. Every outcome ends in finish, which frees the updater for the
 * next check. The automatic switch, the last check's time and a feed override live in the user
 * defaults, and the single-shot timer is computed from them anew after it fires.
 */
#include "kit/feed_updater.h"

#include "kit/app_config.h"
#include "kit/workspace.h"
#include "platform/user_defaults.h"

namespace LarkmoorKit {
namespace {

UpdaterError failure(int code)
{
    return UpdaterError{QString::fromLatin1(kUpdaterErrorDomain), code};
}

} // namespace

FeedUpdater::Settings FeedUpdater::settingsFor(const AppConfig &config)
{
    Settings settings{config.feedURL, QByteArray(), AppVersion::normalized(config.version), HTTPClient(config),
                      &Tamble::UserDefaults::standard(), &Workspace::shared()};
    // A 32-byte key is 44 characters of base64. A decoded key of another length is turned away by
    // the size tests in isConfigured and check; a missing key stays empty and fails them too.
    if (config.edDSAPublicKey)
        settings.publicKey = QByteArray::fromBase64(config.edDSAPublicKey->toLatin1());
    return settings;
}

FeedUpdater::FeedUpdater(Settings settings, UpdaterDelegate *delegate, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_delegate(delegate)
{
    m_automatic.setSingleShot(true);
    connect(&m_automatic, &QTimer::timeout, this, [this] {
        if (automaticallyChecksForUpdates())
            checkForUpdatesInBackground();
        // The check stores its time before it returns, so this arms the next one about a full
        // interval ahead. If the switch is off by now, this leaves the timer stopped.
        scheduleAutomaticCheck();
    });
    scheduleAutomaticCheck();
}

bool FeedUpdater::automaticallyChecksForUpdates() const
{
    return m_settings.defaults->boolValue(QString::fromLatin1(kAutomaticChecksKey), false);
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    m_settings.defaults->set(QString::fromLatin1(kAutomaticChecksKey), on);
    scheduleAutomaticCheck();
}

void FeedUpdater::setUpdateCheckInterval(double seconds)
{
    m_interval = seconds;
    scheduleAutomaticCheck();
}

bool FeedUpdater::isConfigured() const
{
    return feedURL().has_value() && m_settings.publicKey.size() == 32;
}

void FeedUpdater::scheduleAutomaticCheck()
{
    if (!automaticallyChecksForUpdates() || m_interval <= 0 || !isConfigured()) {
        m_automatic.stop();
        return;
    }
    const auto last = lastUpdateCheckDate();
    const double since = last ? double(last->msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0 : m_interval;
    // With the default interval of 86400 s, a check 80000 s ago leaves 6400 s to wait, while one
    // 100000 s ago gives -13600, raised to 60. No earlier check also gives 60, and a last check
    // dated in the future waits one interval at most.
    const double wait = std::clamp(m_interval - since, 60.0, m_interval);
    m_automatic.start(int(std::min(wait * 1000.0, double(std::numeric_limits<int>::max()))));
}

std::optional<QUrl> FeedUpdater::clearFeedURLFromUserDefaults()
{
    const QString key = QString::fromLatin1(kFeedURLKey);
    const auto stored = m_settings.defaults->stringValue(key);
    m_settings.defaults->remove(key);
    if (!stored)
        return std::nullopt;
    // Parsed tolerantly, unlike in feedURL, so an address that feedURL passes over is still
    // answered here rather than reported as absent.
    return QUrl(*stored);
}

std::optional<QDateTime> FeedUpdater::lastUpdateCheckDate() const
{
    const auto seconds = m_settings.defaults->doubleValue(QString::fromLatin1(kLastCheckKey));
    if (!seconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(*seconds * 1000.0), Qt::UTC);
}

std::optional<QUrl> FeedUpdater::feedURL() const
{
    // A feed stored in the user defaults stands in for the built-in one until it is cleared; its
    // answers must still carry the built-in key's signature.
    if (const auto stored = m_settings.defaults->stringValue(QString::fromLatin1(kFeedURLKey))) {
        const QUrl url(*stored, QUrl::StrictMode);
        if (url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http"))
            return url;
    }
    return m_settings.feedURL;
}

void FeedUpdater::checkForUpdatesInBackground()
{
    check(Kind::background);
}

void FeedUpdater::checkForUpdates()
{
    check(Kind::user);
}

void FeedUpdater::checkForUpdateInformation()
{
    check(Kind::information);
}

void FeedUpdater::check(Kind kind)
{
    // A check already running answers for this one too; one the user asked for stays so.
    if (m_checking) {
        if (kind == Kind::user)
            m_kind = kind;
        return;
    }
    m_checking = true;
    m_kind = kind;
    // Stored before the outcome is known, so a failed check also counts as the last one and the
    // timer does not retry it early.
    m_settings.defaults->set(QString::fromLatin1(kLastCheckKey),
                             double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);

    const auto url = feedURL();
    if (!url) {
        finish(std::nullopt, failure(UpdaterError::noFeed));
        return;
    }
    if (m_settings.publicKey.size() != 32) {
        finish(std::nullopt, failure(UpdaterError::noPublicKey));
        return;
    }
    HTTPRequest signatureRequest;
    signatureRequest.url = QUrl(url->toString() + QStringLiteral(".sig"));
    HTTPRequest feedRequest;
    feedRequest.url = *url;
    // Passing this as context runs the handler on the updater's thread, so m_checking and m_kind
    // need no lock, and drops it if the updater is destroyed first.
    m_settings.http.send(signatureRequest).then(this, [this, feedRequest](const HTTPResult &signature) {
        if (!signature || !signature->isSuccess()) {
            finish(std::nullopt, failure(UpdaterError::downloadFailed));
            return;
        }
        // Strict decoding gives an empty array for text that is not base64. Trimming comes first
        // because a trailing newline would count as such an error.
        const QByteArray signatureBytes =
            QByteArray::fromBase64(signature->body.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        m_settings.http.send(feedRequest).then(this, [this, signatureBytes](const HTTPResult &feed) {
            if (!feed || !feed->isSuccess()) {
                finish(std::nullopt, failure(UpdaterError::downloadFailed));
                return;
            }
            // Nothing of the feed is read before its signature holds.
            if (!Appcast::verify(feed->body, signatureBytes, m_settings.publicKey)) {
                finish(std::nullopt, failure(UpdaterError::badSignature));
                return;
            }
            const auto items = Appcast::parse(feed->body);
            if (!items) {
                finish(std::nullopt, failure(UpdaterError::unreadableFeed));
                return;
            }
            finish(Appcast::newestAbove(*items, m_settings.currentVersion), failure(UpdaterError::noUpdate));
        });
    });
}

void FeedUpdater::finish(const std::optional<AppcastItem> &found, const UpdaterError &error)
{
    // Cleared before anyone is told, so a listener or delegate may start another check from its
    // callback. That check overwrites m_kind, hence the copy used for the rest of this report.
    m_checking = false;
    const Kind kind = m_kind;
    if (found) {
        if (kind == Kind::user && m_settings.workspace) {
            // The user asked: show the release's page; the user downloads and installs it.
            m_settings.workspace->open(found->link.isValid() && !found->link.isEmpty() ? found->link : found->enclosureURL);
        }
        if (kind != Kind::information)
            Q_EMIT updateAvailable(*found);
        if (m_delegate) {
            m_delegate->updateFound(*found);
            if (kind == Kind::background)
                m_delegate->updateFoundInBackground(*found);
        }
    } else if (m_delegate) {
        m_delegate->noUpdateFound(error);
    }
}

} // namespace LarkmoorKit
