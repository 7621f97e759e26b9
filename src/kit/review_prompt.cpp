/*
 * Decides when to ask the user for a review, keeps the usage record behind that decision and sends
 * the review to the service. `recordUse` and `markPresented` write counters and times to the user
 * defaults, `loadUsage` reads them back, and the policy weighs them against the current settings
 * without touching storage. A successful `submit` stores a completion time, which ends further
 * prompting. Clock, time zone, storage, settings and HTTP client all come from the environment, so
 * the rules do not depend on global state.
 */
#include "kit/review_prompt.h"

#include "kit/keychain_box.h"
#include "kit/telemetry.h"
#include "platform/user_defaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace LarkmoorKit {
namespace {

// These keys are the stored format. Under a changed name the earlier value is no longer found:
// losing the completion key, for example, would let the prompt return to someone who has already
// sent a review.
const QString kFirstUseAt = QStringLiteral("larkmoorkit.reviewPrompt.firstUseAt");
const QString kLastUseDay = QStringLiteral("larkmoorkit.reviewPrompt.lastUseDay");
const QString kUseDays = QStringLiteral("larkmoorkit.reviewPrompt.useDays");
const QString kPresentations = QStringLiteral("larkmoorkit.reviewPrompt.presentations");
const QString kLastPresentedAt = QStringLiteral("larkmoorkit.reviewPrompt.lastPresentedAt");
const QString kUseDaysAtLastPresentation = QStringLiteral("larkmoorkit.reviewPrompt.useDaysAtLastPresentation");
const QString kCompletedAt = QStringLiteral("larkmoorkit.reviewPrompt.completedAt");

// Waiting times are measured in elapsed seconds, 24 hours to a day, whereas use days are counted
// by calendar date in `dayKey`.
constexpr double kDay = 86400.0;

double secondsSince1970(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

std::optional<QDateTime> dateValue(const Tamble::UserDefaults &defaults, const QString &key)
{
    const auto seconds = defaults.doubleValue(key);
    if (!seconds)
        return std::nullopt;
    // Rounding to the nearest millisecond undoes the small error of storing seconds as a double,
    // which truncation could turn into a time one millisecond early.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*seconds * 1000.0)), Qt::UTC);
}

double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

std::optional<QString> trimmedText(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

// The first prompt needs both age and use: with the default settings, 15 days or 1,296,000 seconds
// since first use, and 5 separate use days. Later prompts measure both from the last presentation.
// A missing start time means no prompt, and a clock set back gives a negative span, which falls
// short of any positive wait.
bool ReviewPromptPolicy::shouldPrompt(const RemoteConfig::ReviewPrompt &s, const Usage &u, const QDateTime &now)
{
    if (!s.enabled || u.completed || u.presentations >= s.maxPrompts)
        return false;
    if (u.presentations <= 0) {
        if (!u.firstUseAt)
            return false;
        if (secondsBetween(*u.firstUseAt, now) < double(s.afterDays) * kDay)
            return false;
        return u.useDays >= s.minUseDays;
    }
    if (!u.lastPresentedAt)
        return false;
    // The wait grows with each presentation: at the default 30 days it is 30 after the first and
    // 60 after the second. With a maximum of 3, the third is the last.
    const double wait = double(u.presentations) * double(s.repeatAfterDays) * kDay;
    if (secondsBetween(*u.lastPresentedAt, now) < wait)
        return false;
    return u.useDays - u.useDaysAtLastPresentation >= s.minUseDays;
}

ReviewPrompt::Environment ReviewPrompt::standardEnvironment(const AppConfig &config)
{
    const QString bundleId = config.bundleId;
    return Environment{
        config.slug,
        config.backendBaseURL,
        HTTPClient(config),
        &Tamble::UserDefaults::standard(),
        QTimeZone::systemTimeZone(),
        [] { return QDateTime::currentDateTimeUtc(); },
        [] { return RemoteConfig::currentSnapshot().reviewPrompt.value_or(RemoteConfig::ReviewPrompt::defaults()); },
        [bundleId] { return InstallID::get(bundleId); },
        &Telemetry::shared(),
    };
}

ReviewPrompt::ReviewPrompt(Environment environment, QObject *parent) : QObject(parent), m_env(std::move(environment))
{
}

QString ReviewPrompt::dayKey(const QDateTime &date) const
{
    const QDate day = date.toTimeZone(m_env.calendar).date();
    if (!day.isValid())
        return QStringLiteral("0-0-0");
    // Month and day are not padded, so March is 3 and not 03. The key is only compared for
    // equality, so it need not sort by date.
    return QStringLiteral("%1-%2-%3").arg(day.year()).arg(day.month()).arg(day.day());
}

void ReviewPrompt::recordUse()
{
    Tamble::UserDefaults &defaults = *m_env.defaults;
    const QDateTime now = m_env.now();
    if (!defaults.contains(kFirstUseAt))
        defaults.set(kFirstUseAt, secondsSince1970(now));
    const QString day = dayKey(now);
    // Further uses on the day last recorded add nothing: two on Monday and one on Wednesday make 2
    // use days.
    if (defaults.stringValue(kLastUseDay) == day)
        return;
    defaults.set(kLastUseDay, day);
    defaults.set(kUseDays, defaults.integerValue(kUseDays).value_or(0) + 1);
}

ReviewPromptPolicy::Usage ReviewPrompt::loadUsage() const
{
    const Tamble::UserDefaults &defaults = *m_env.defaults;
    ReviewPromptPolicy::Usage usage;
    usage.firstUseAt = dateValue(defaults, kFirstUseAt);
    usage.useDays = defaults.integerValue(kUseDays).value_or(0);
    usage.presentations = defaults.integerValue(kPresentations).value_or(0);
    usage.lastPresentedAt = dateValue(defaults, kLastPresentedAt);
    usage.useDaysAtLastPresentation = defaults.integerValue(kUseDaysAtLastPresentation).value_or(0);
    // Only the presence of the key matters here, not the time stored under it.
    usage.completed = defaults.contains(kCompletedAt);
    return usage;
}

bool ReviewPrompt::shouldPrompt() const
{
    // A review with no service to take it would go nowhere: the prompt is not offered.
    if (m_env.backendBaseURL.isEmpty())
        return false;
    return ReviewPromptPolicy::shouldPrompt(m_env.settings(), loadUsage(), m_env.now());
}

void ReviewPrompt::markPresented()
{
    Tamble::UserDefaults &defaults = *m_env.defaults;
    const qint64 count = defaults.integerValue(kPresentations).value_or(0) + 1;
    defaults.set(kPresentations, count);
    defaults.set(kLastPresentedAt, secondsSince1970(m_env.now()));
    // Keeps the use-day count as the new baseline. If it stands at 7 now, a later prompt with a
    // minimum of 5 needs at least 12.
    defaults.set(kUseDaysAtLastPresentation, defaults.integerValue(kUseDays).value_or(0));
    if (m_env.telemetry)
        m_env.telemetry->track(QStringLiteral("review_prompt.presented"), {{QStringLiteral("count"), count}});
}

QString ReviewPrompt::reviewLanguage(const QString &localeIdentifier)
{
    static const QStringList supported = {QStringLiteral("en"), QStringLiteral("tr"), QStringLiteral("de"),
                                          QStringLiteral("es"), QStringLiteral("fr"), QStringLiteral("ja")};
    const QLocale locale(localeIdentifier);
    // An identifier such as "de_AT" gives "de". One that Qt cannot match to a language is tried as
    // it stands, and whatever is not in the list, such as "pt", becomes "en".
    const QString code = locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage
        ? localeIdentifier
        : QLocale::languageToCode(locale.language());
    return supported.contains(code) ? code : QStringLiteral("en");
}

QFuture<ReviewPrompt::SubmitResult> ReviewPrompt::submit(int rating, const std::optional<QString> &body,
                                                         const std::optional<QString> &authorName,
                                                         const QString &localeIdentifier)
{
    QJsonObject object{
        {QStringLiteral("slug"), m_env.slug},
        {QStringLiteral("installId"), m_env.installId()},
        {QStringLiteral("rating"), rating},
        {QStringLiteral("locale"), reviewLanguage(localeIdentifier)},
    };
    // Text that is empty or only spaces is left out of the request, and such a review is reported
    // to telemetry as not written.
    const auto comment = trimmedText(body);
    if (comment)
        object.insert(QStringLiteral("body"), *comment);
    if (const auto name = trimmedText(authorName))
        object.insert(QStringLiteral("authorName"), *name);

    HTTPRequest request;
    request.url = m_env.backendBaseURL;
    request.url.setPath(QStringLiteral("/api/reviews/app"));
    request.method = "POST";
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const bool written = comment.has_value();
    return m_env.http.send(request).then(this, [this, rating, written](const HTTPResult &result) -> SubmitResult {
        if (!result)
            return std::unexpected(SubmitError(TransportError{}));
        if (!result->isSuccess())
            return std::unexpected(SubmitError(StatusError{result->statusCode}));
        // Reached only after a success status. A transport or status failure returns its error
        // before this, leaving the completion key unset so that a review can still be asked for
        // and sent.
        m_env.defaults->set(kCompletedAt, secondsSince1970(m_env.now()));
        if (m_env.telemetry)
            m_env.telemetry->track(QStringLiteral("review_prompt.submitted"),
                                   {{QStringLiteral("rating"), rating}, {QStringLiteral("written"), written}});
        return {};
    });
}

} // namespace LarkmoorKit
