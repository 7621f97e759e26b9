/*
 * Registers the program to start at login by writing a freedesktop autostart file, and works out
 * at startup whether that file started this process. The LaunchAtLogin functions go to one
 * process-wide backend and turn its domain-and-code errors into the variant that callers see.
 * Status is read from disk on every call, so the file itself is the record. The two halves meet in
 * an environment variable: the written Exec line sets it, and capture() reads and then removes it,
 * so capture() has to run before the program starts others or asks for the answer.
 */
#include "kit/launch_at_login.h"

#include "platform/bundle_info.h"
#include "platform/desktop_entry.h"
#include "platform/localization.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <time.h>

namespace LarkmoorKit {
namespace {

// from() gives the first two codes a variant of their own; the write and remove codes end up as
// Failed and keep their text.
enum BackendCode { kRequiresApproval = 1, kNotFound = 2, kWriteFailed = 3, kRemoveFailed = 4 };

std::unexpected<LaunchAtLoginBackendError> backendError(BackendCode code, const char *key)
{
    return std::unexpected(
        LaunchAtLoginBackendError{QString::fromLatin1(kLaunchAtLoginErrorDomain), code, Tamble::localized(key)});
}

} // namespace

QString LaunchAtLoginError::description() const
{
    if (const auto *failed = std::get_if<Failed>(&reason))
        return failed->description;
    if (std::holds_alternative<RequiresApproval>(reason))
        return Tamble::localized("kit.launchAtLogin.requiresApproval");
    return Tamble::localized("kit.launchAtLogin.notFound");
}

LaunchAtLoginError LaunchAtLoginError::from(const LaunchAtLoginBackendError &error)
{
    // Codes mean something only inside the kit's domain. Code 2 from this domain becomes NotFound,
    // while a 2 from another domain becomes Failed with that error's own description.
    if (error.domain == QLatin1StringView(kLaunchAtLoginErrorDomain)) {
        if (error.code == kRequiresApproval)
            return {RequiresApproval{}};
        if (error.code == kNotFound)
            return {NotFound{}};
    }
    return {Failed{error.description}};
}

XdgAutostartBackend::XdgAutostartBackend(QString desktopId, QString appName, QString executable, QString autostartFolder)
    : m_desktopId(std::move(desktopId)), m_appName(std::move(appName)), m_executable(std::move(executable)),
      m_folder(std::move(autostartFolder))
{
}

XdgAutostartBackend XdgAutostartBackend::standard()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return XdgAutostartBackend(Tamble::BundleInfo::bundleIdentifier(), Tamble::BundleInfo::name(),
                               QCoreApplication::applicationFilePath(), QDir(config).filePath(QStringLiteral("autostart")));
}

QString XdgAutostartBackend::entryPath() const
{
    return QDir(m_folder).filePath(m_desktopId + QStringLiteral(".desktop"));
}

bool XdgAutostartBackend::executableExists() const
{
    const QFileInfo file(m_executable);
    return !m_executable.isEmpty() && file.isFile() && file.isExecutable();
}

LaunchAtLoginStatus XdgAutostartBackend::status() const
{
    // The program is checked before the entry, so an entry left behind by a deleted program reads
    // as notFound, not as enabled.
    if (!executableExists())
        return LaunchAtLoginStatus::notFound;
    QFile entry(entryPath());
    if (!entry.exists())
        return LaunchAtLoginStatus::notRegistered;
    // An entry that exists but cannot be read is unknown, which isEnabled() and isRegistered()
    // both answer with false.
    if (!entry.open(QIODevice::ReadOnly))
        return LaunchAtLoginStatus::unknown;
    // An entry hidden (the user removed it) or switched off in the desktop's startup settings.
    for (const QByteArray &line : entry.readAll().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed == "Hidden=true" || trimmed == "X-GNOME-Autostart-enabled=false")
            return LaunchAtLoginStatus::notRegistered;
    }
    return LaunchAtLoginStatus::enabled;
}

// Writes the whole entry anew, so registering again also clears a Hidden=true line and turns a
// switched-off entry back on.
std::expected<void, LaunchAtLoginBackendError> XdgAutostartBackend::registerApp()
{
    if (!executableExists())
        return backendError(kNotFound, "kit.launchAtLogin.notFound");
    // The command goes through env because an Exec line is not run by a shell and cannot begin
    // with an assignment. The three-argument arg() fills all places in one pass, so a "%2" inside
    // the app name stays as it is.
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=env %2=1 %3\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(Tamble::DesktopEntry::stringValue(m_appName),
                                  QString::fromLatin1(LaunchOrigin::kMarkerVariable),
                                  Tamble::DesktopEntry::execArgument(m_executable));
    const QByteArray bytes = text.toUtf8();
    QSaveFile file(entryPath());
    // The folder must exist before open(), since QSaveFile makes its temporary file beside the
    // target. Until commit() succeeds, an earlier entry stays untouched.
    if (!QDir().mkpath(m_folder) || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()
        || !file.commit())
        return backendError(kWriteFailed, "kit.launchAtLogin.writeFailed");
    return {};
}

std::expected<void, LaunchAtLoginBackendError> XdgAutostartBackend::unregisterApp()
{
    QFile entry(entryPath());
    if (entry.exists() && !entry.remove())
        return backendError(kRemoveFailed, "kit.launchAtLogin.removeFailed");
    return {};
}

namespace LaunchAtLogin {

LaunchAtLoginBackend &backend()
{
    // The executable path is fixed here on first use, and Qt knows it only once a QCoreApplication
    // exists, so the first call must come after that.
    static XdgAutostartBackend instance = XdgAutostartBackend::standard();
    return instance;
}

LaunchAtLoginStatus status()
{
    return backend().status();
}

bool isEnabled()
{
    return status() == LaunchAtLoginStatus::enabled;
}

bool isRegistered()
{
    const LaunchAtLoginStatus current = status();
    return current == LaunchAtLoginStatus::enabled || current == LaunchAtLoginStatus::requiresApproval;
}

std::expected<void, LaunchAtLoginError> setEnabled(bool enabled, LaunchAtLoginBackend &backend)
{
    const auto result = enabled ? backend.registerApp() : backend.unregisterApp();
    if (!result)
        return std::unexpected(LaunchAtLoginError::from(result.error()));
    return {};
}

std::expected<void, LaunchAtLoginError> setEnabled(bool enabled)
{
    return setEnabled(enabled, backend());
}

std::expected<void, LaunchAtLoginError> enable()
{
    return setEnabled(true);
}

std::expected<void, LaunchAtLoginError> disable()
{
    return setEnabled(false);
}

} // namespace LaunchAtLogin

namespace LaunchOrigin {
namespace {
// Empty until capture() has run, which keeps "not decided yet" apart from "no".
std::optional<bool> g_launchedAsLoginItem;
}

// Reads the live environment, so it answers false once capture() has removed the marker; later
// callers need launchedAsLoginItem().
bool isLoginItemLaunch()
{
    return qgetenv(kMarkerVariable) == "1";
}

bool decide(bool loginItemLaunch, LaunchAtLoginStatus status, double uptimeSeconds)
{
    // With the item enabled, an unmarked start at 45 s of uptime counts as a login launch and one
    // at exactly 90 s does not. A marked start counts at any uptime.
    return loginItemLaunch || (status == LaunchAtLoginStatus::enabled && uptimeSeconds < 90);
}

void capture(LaunchAtLoginBackend &backend)
{
    if (g_launchedAsLoginItem)
        return;
    const bool marked = isLoginItemLaunch();
    qunsetenv(kMarkerVariable);
    // For a marked launch the short circuit spares reading the entry. Otherwise the marker is
    // known to be absent, hence the false.
    g_launchedAsLoginItem = marked || decide(false, backend.status(), systemUptime());
}

void capture()
{
    capture(LaunchAtLogin::backend());
}

std::optional<bool> launchedAsLoginItem()
{
    return g_launchedAsLoginItem;
}

double systemUptime()
{
    timespec ts = {};
    // This clock runs on during sleep. A machine up for 30 s that then slept an hour gives about
    // 3630, so a start after waking is not mistaken for one just after boot.
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace LaunchOrigin
} // namespace LarkmoorKit
