/*
 * Answers lookups of the program's identity values from a fixed table filled with the constants in
 * BundleValues. The short accessors and appGroupIdentifier go through value, so they and a direct
 * lookup give the same text.
 */
#include "platform/bundle_info.h"

#include "bundle_info_values.h"

#include <QHash>

namespace Tamble::BundleInfo {

std::optional<QString> value(const QString &key)
{
    // Built on the first call and shared by later ones; C++ makes this initialization safe across
    // threads.
    static const QHash<QString, QString> values = {
        {QStringLiteral("CFBundleName"), QString::fromUtf8(BundleValues::kName)},
        {QStringLiteral("CFBundleDisplayName"), QString::fromUtf8(BundleValues::kDisplayName)},
        {QStringLiteral("CFBundleShortVersionString"), QString::fromUtf8(BundleValues::kShortVersion)},
        {QStringLiteral("CFBundleVersion"), QString::fromUtf8(BundleValues::kBuild)},
        {QStringLiteral("CFBundleIdentifier"), QString::fromUtf8(BundleValues::kIdentifier)},
        {QStringLiteral("LarkmoorAppGroup"), QString::fromUtf8(BundleValues::kAppGroup)},
        {QStringLiteral("LarkmoorUpdateFeedURL"), QString::fromUtf8(BundleValues::kUpdateFeedURL)},
        {QStringLiteral("LarkmoorUpdatePublicEDKey"), QString::fromUtf8(BundleValues::kUpdatePublicKey)},
        {QStringLiteral("LarkmoorServiceURL"), QString::fromUtf8(BundleValues::kServiceURL)},
    };
    const auto it = values.constFind(key);
    if (it == values.cend())
        return std::nullopt;
    return it.value();
}

// Dereferencing without a test is valid only while these three keys stay in the table above.
QString name() { return *value(QStringLiteral("CFBundleName")); }
QString shortVersion() { return *value(QStringLiteral("CFBundleShortVersionString")); }
QString bundleIdentifier() { return *value(QStringLiteral("CFBundleIdentifier")); }

QString appGroupIdentifier()
{
    static const QString identifier = [] {
        const QString configured = value(QStringLiteral("LarkmoorAppGroup")).value_or(QString());
        // The key is in the table even when the build sets no group, so emptiness is tested, not
        // absence.
        if (!configured.isEmpty())
            return configured;
        return QString::fromUtf8(BundleValues::kTeamIdentifier) + u'.' + bundleIdentifier();
    }();
    return identifier;
}

} // namespace Tamble::BundleInfo
