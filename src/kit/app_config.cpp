/*
 * Assembles the application's identity and reduces version text to three plain numbers.
 * AppConfig::make collects the identity values into a dictionary and hands it to
 * fromInfoDictionary, which fills each field or its fallback. The service address never comes from
 * that dictionary: it is read from the user defaults and then the bundle values, so an explicit
 * dictionary does not fix the whole result. AppVersion works from the same identity values but has
 * its own fallback.
 */
#include "kit/app_config.h"

#include "platform/bundle_info.h"
#include "platform/user_defaults.h"

#include <QFileInfo>

#include <charconv>
#include <limits>

namespace LarkmoorKit {
namespace {

// Nothing is converted: a number stored under the key counts as absent. Empty text is still a
// value, so callers that mind it must test for it.
std::optional<QString> textValue(const QVariantMap &info, const char *key)
{
    const QVariant value = info.value(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// A port is allowed, and so is a lone slash as path; a path such as "/api", a query or a fragment
// is not.
bool isUsableBaseURL(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == u"https" || scheme == u"http") && !url.host().isEmpty()
        && (url.path().isEmpty() || url.path() == u"/") && !url.hasQuery() && !url.hasFragment();
}

// Blank text yields the empty address, which turns the service off. A usable address replaces the
// built-in one, and an unset or unusable value leaves the built-in one in force.
QUrl configuredBackendBaseURL()
{
    const auto stored = Tamble::UserDefaults::standard().stringValue(QString::fromLatin1(kBackendBaseURLKey));
    if (stored && stored->trimmed().isEmpty())
        return QUrl();
    if (stored) {
        QUrl url(*stored, QUrl::StrictMode);
        if (isUsableBaseURL(url)) {
            // Drops a lone slash, so an address written with or without it gives the same URL.
            url.setPath(QString());
            return url;
        }
    }
    return defaultBackendBaseURL();
}

// Blanks and tabs, not line breaks.
bool isHorizontalSpace(QChar c)
{
    // The tab needs its own test because Unicode classes it as a control character. The category
    // covers the ordinary blank and others such as the no-break space.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

DistributionChannel distributionChannelForMarker(const QString &markerPath)
{
    return QFileInfo::exists(markerPath) ? DistributionChannel::appStore : DistributionChannel::direct;
}

DistributionChannel currentDistributionChannel()
{
    return distributionChannelForMarker(QStringLiteral("/.flatpak-info"));
}

QUrl defaultBackendBaseURL()
{
    QUrl url(Tamble::BundleInfo::value(QStringLiteral("LarkmoorServiceURL")).value_or(QString()), QUrl::StrictMode);
    // A missing value and an unusable one both end as the empty address.
    if (!isUsableBaseURL(url))
        return QUrl();
    url.setPath(QString());
    return url;
}

QVariantMap mainInfoDictionary()
{
    QVariantMap info;
    // The service address is not collected here, as defaultBackendBaseURL reads it itself.
    for (const char *key : {"CFBundleIdentifier", "CFBundleName", "CFBundleShortVersionString", "CFBundleVersion",
                            "LarkmoorUpdateFeedURL", "LarkmoorUpdatePublicEDKey"}) {
        const QString name = QString::fromLatin1(key);
        // The build writes an unset value as empty text; that is no value.
        if (const auto value = Tamble::BundleInfo::value(name); value && !value->isEmpty())
            info.insert(name, *value);
    }
    return info;
}

AppConfig AppConfig::make(const QString &slug, const QString &supportEmail, std::optional<DistributionChannel> channel)
{
    return fromInfoDictionary(mainInfoDictionary(), slug, supportEmail, channel);
}

AppConfig AppConfig::fromInfoDictionary(const QVariantMap &info, const QString &slug, const QString &supportEmail,
                                        std::optional<DistributionChannel> channel)
{
    AppConfig config;
    config.slug = slug;
    config.supportEmail = supportEmail;
    config.bundleId = textValue(info, "CFBundleIdentifier").value_or(QStringLiteral("unknown.bundle"));
    // mainInfoDictionary leaves out empty values, but an explicit dictionary may hold one. For the
    // other text fields only an absent value is replaced; empty text stays.
    if (config.bundleId.isEmpty())
        config.bundleId = QStringLiteral("unknown.bundle");
    config.appName = textValue(info, "CFBundleName").value_or(slug);
    config.version = textValue(info, "CFBundleShortVersionString").value_or(QStringLiteral("0.0.0"));
    config.build = textValue(info, "CFBundleVersion").value_or(QStringLiteral("0"));
    if (const auto feed = textValue(info, "LarkmoorUpdateFeedURL")) {
        const QUrl url(*feed, QUrl::StrictMode);
        // An address that does not parse leaves the field unset, so a feedURL that is present is
        // also valid.
        if (url.isValid() && !url.isEmpty())
            config.feedURL = url;
    }
    config.edDSAPublicKey = textValue(info, "LarkmoorUpdatePublicEDKey");
    config.backendBaseURL = configuredBackendBaseURL();
    // The file system is looked at only when the caller names no channel.
    config.channel = channel ? *channel : currentDistributionChannel();
    return config;
}

namespace AppVersion {

QString current()
{
    // Without a version this gives "1.0.0", whereas AppConfig::version gives "0.0.0" and keeps its
    // text unnormalised.
    return normalized(textValue(mainInfoDictionary(), "CFBundleShortVersionString"));
}

// Takes the leading number of each of the first three dotted pieces and fills up with zeros:
// "2.10-beta.3b1" becomes "2.10.3", and "3" becomes "3.0.0". The whole text is replaced by the
// fallback when the first piece does not start with a number, as in "v2.1".
QString normalized(const std::optional<QString> &text)
{
    const QString fallbackText = QString::fromLatin1(fallback);
    if (!text)
        return fallbackText;
    qsizetype begin = 0;
    qsizetype end = text->size();
    while (begin < end && isHorizontalSpace(text->at(begin)))
        ++begin;
    while (end > begin && isHorizontalSpace(text->at(end - 1)))
        --end;
    const QStringView trimmed = QStringView(*text).mid(begin, end - begin);
    if (trimmed.isEmpty())
        return fallbackText;

    QList<QStringView> pieces;
    for (const QStringView piece : trimmed.split(u'.', Qt::SkipEmptyParts)) {
        if (pieces.size() == 3)
            break;
        pieces.append(piece);
    }
    if (pieces.isEmpty())
        return fallbackText;

    QList<std::optional<QString>> components;
    for (const QStringView piece : pieces) {
        // The leading run of characters that Unicode classes as numbers, by code point.
        const QList<uint> codePoints = piece.toUcs4();
        QList<uint> run;
        for (uint cp : codePoints) {
            if (!QChar::isNumber(cp))
                break;
            run.append(cp);
        }
        // Kept apart from "0" because a missing number in the first place rejects the whole text,
        // while later on it just becomes 0: "1.x.4" gives "1.0.4".
        if (run.isEmpty()) {
            components.append(std::nullopt);
            continue;
        }
        QByteArray ascii;
        bool plainDigits = true;
        for (uint cp : run) {
            // The run may hold numbers that are not ASCII digits, such as a superscript two. One
            // of them turns the whole component into 0.
            if (cp < '0' || cp > '9') {
                plainDigits = false;
                break;
            }
            ascii.append(char(cp));
        }
        qint64 value = 0;
        const auto [ptr, ec] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
        // A number too large for 64 bits also becomes 0. Printing the parsed value drops leading
        // zeros, so "05" becomes "5".
        if (!plainDigits || ec != std::errc() || ptr != ascii.constData() + ascii.size())
            components.append(QStringLiteral("0"));
        else
            components.append(QString::number(value));
    }
    if (!components.first())
        return fallbackText;
    QStringList parts;
    for (const auto &component : components)
        parts.append(component.value_or(QStringLiteral("0")));
    while (parts.size() < 3)
        parts.append(QStringLiteral("0"));
    return parts.join(u'.');
}

} // namespace AppVersion

} // namespace LarkmoorKit
