#pragma once

#include "platform/enum_names.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace LarkmoorKit {

// How the application reached this machine.
enum class DistributionChannel { direct, appStore };

} // namespace LarkmoorKit

template <>
struct Tamble::EnumNames<LarkmoorKit::DistributionChannel>
{
    static constexpr std::array<std::pair<LarkmoorKit::DistributionChannel, const char *>, 2> cases{{
        {LarkmoorKit::DistributionChannel::direct, "direct"},
        {LarkmoorKit::DistributionChannel::appStore, "appStore"},
    }};
};

namespace LarkmoorKit {

// The channel of the running application: `appStore` when it runs from a store's sandbox
// (a Flatpak, whose sandbox holds "/.flatpak-info"), else `direct`. Looks at the file system at
// every call.
DistributionChannel currentDistributionChannel();
// The same decision for a given marker file.
DistributionChannel distributionChannelForMarker(const QString &markerPath);

// The kit's view of the application's identity, made once by the program entry.
struct AppConfig
{
    QString slug;
    QString bundleId;
    QString appName;
    QString version;
    QString build;
    QString supportEmail;
    // Empty: no service, and the kit sends nothing.
    QUrl backendBaseURL;
    std::optional<QUrl> feedURL;
    std::optional<QString> edDSAPublicKey;
    DistributionChannel channel = DistributionChannel::direct;

    // Reads the program's identity values (BundleInfo) once; never fails.
    static AppConfig make(const QString &slug, const QString &supportEmail,
                          std::optional<DistributionChannel> channel = std::nullopt);
    // The same from an explicit info dictionary ("CFBundleIdentifier", "CFBundleName", ...). A value
    // that is not text counts as absent.
    static AppConfig fromInfoDictionary(const QVariantMap &info, const QString &slug, const QString &supportEmail,
                                        std::optional<DistributionChannel> channel = std::nullopt);

    bool operator==(const AppConfig &) const = default;
};

// The built-in address of the maker's web service, as the build names it; an empty address when the
// build names none, and then nothing is sent.
QUrl defaultBackendBaseURL();
// The user-defaults key that may point the kit at another service, or, set to the empty text, at
// none; any other value that is not an http or https address with a host and no path is ignored.
inline constexpr const char *kBackendBaseURLKey = "larkmoorkit.backendBaseURL";

// The program's identity values as an info dictionary.
QVariantMap mainInfoDictionary();

// The running application's marketing version normalised to three numbers.
namespace AppVersion {
inline constexpr const char *fallback = "1.0.0";
QString current();
QString normalized(const std::optional<QString> &text);
} // namespace AppVersion

} // namespace LarkmoorKit
