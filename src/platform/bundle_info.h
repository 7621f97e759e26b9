#pragma once

#include <QString>

#include <optional>

namespace Tamble::BundleInfo {

// The program's identity values by their key names: "CFBundleName", "CFBundleDisplayName",
// "CFBundleShortVersionString", "CFBundleVersion", "CFBundleIdentifier", "LarkmoorAppGroup", and the
// update feed's "LarkmoorUpdateFeedURL" and "LarkmoorUpdatePublicEDKey" (empty when the build sets none).
// A key the build does not define gives none.
std::optional<QString> value(const QString &key);

QString name();
QString shortVersion();
QString bundleIdentifier();
// "LarkmoorAppGroup" when the build sets it, else the team identifier, a dot and the bundle identifier.
QString appGroupIdentifier();

} // namespace Tamble::BundleInfo
