#pragma once

#include "kit/app_config.h"
#include "kit/http_client.h"
#include "kit/remote_config.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QTimeZone>

#include <expected>
#include <functional>
#include <optional>
#include <variant>

namespace Tamble {
class UserDefaults;
}

namespace LarkmoorKit {

class Telemetry;

namespace ReviewPromptPolicy {

// The bookkeeping as read from the user defaults.
struct Usage
{
    std::optional<QDateTime> firstUseAt;
    qint64 useDays = 0;
    qint64 presentations = 0;
    std::optional<QDateTime> lastPresentedAt;
    qint64 useDaysAtLastPresentation = 0;
    bool completed = false;

    bool operator==(const Usage &) const = default;
};

// Whether the prompt may be shown at `now`. Every comparison passes on equality.
bool shouldPrompt(const RemoteConfig::ReviewPrompt &settings, const Usage &usage, const QDateTime &now);

} // namespace ReviewPromptPolicy

// Decides when the application may ask for a review, keeps the bookkeeping of days of use and of
// past prompts in the user defaults ("larkmoorkit.reviewPrompt.*"), and submits reviews to
// "<service>/api/reviews/app". Used on the main thread.
class ReviewPrompt : public QObject
{
    Q_OBJECT
public:
    struct StatusError
    {
        int code = 0;
        bool operator==(const StatusError &) const = default;
    };
    struct TransportError
    {
        bool operator==(const TransportError &) const = default;
    };
    using SubmitError = std::variant<StatusError, TransportError>;
    using SubmitResult = std::expected<void, SubmitError>;

    struct Environment
    {
        QString slug;
        QUrl backendBaseURL;
        HTTPClient http;
        Tamble::UserDefaults *defaults = nullptr;
        QTimeZone calendar;                                  // tells calendar days
        std::function<QDateTime()> now;
        std::function<RemoteConfig::ReviewPrompt()> settings;
        std::function<QString()> installId;
        Telemetry *telemetry = nullptr;
    };

    // As the kit's bootstrap builds it: the standard user defaults, the time zone of this moment,
    // the remote configuration's snapshot (or the defaults) and the shared telemetry.
    static Environment standardEnvironment(const AppConfig &config);

    explicit ReviewPrompt(Environment environment, QObject *parent = nullptr);

    void recordUse();
    bool shouldPrompt() const;
    void markPresented();
    // Ends on this object's thread with success for a 2xx answer; only then is the review
    // recorded as completed and "review_prompt.submitted" tracked.
    QFuture<SubmitResult> submit(int rating, const std::optional<QString> &body,
                                 const std::optional<QString> &authorName, const QString &localeIdentifier);

    ReviewPromptPolicy::Usage loadUsage() const;
    // "<year>-<month>-<day>" in the captured time zone, without zero padding.
    QString dayKey(const QDateTime &date) const;
    // "en", "tr", "de", "es", "fr" or "ja" for a locale identifier; anything else gives "en".
    static QString reviewLanguage(const QString &localeIdentifier);

private:
    Environment m_env;
};

} // namespace LarkmoorKit
