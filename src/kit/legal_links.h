#pragma once

#include "kit/app_config.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace LarkmoorKit {

class Telemetry;
class Workspace;

// The addresses the application shows as links. The fixed ones are built once, on first use.
namespace LegalLinks {
QUrl privacy();
QUrl terms();
QUrl apps();
QUrl tipJar();
inline constexpr const char *supportEmail = "support@larkmoor.app";
// "mailto:" and the support address.
QUrl supportMailURL();
// "<site>/apps/<slug>".
QUrl appPage(const QString &slug);
// "<site>/feedback?app=<slug>[&v=<version>]&ch=<appStore|direct>", the values percent-encoded.
QUrl feedback(const QString &slug, const std::optional<QString> &version, DistributionChannel channel);
} // namespace LegalLinks

namespace TipJar {
// Tracks "tip.open" with where the user came from, then opens the tipping page.
void open(const QString &from);
void open(const QString &from, Telemetry &telemetry, Workspace &workspace);
} // namespace TipJar

} // namespace LarkmoorKit
