#include "kit/launch_at_login.h"

#include "kit/workspace.h"
#include "platform/bundle_info.h"
#include "platform/localization.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace LarkmoorKit {
namespace {

LaunchAtLoginBackendError backendError(int code, QString description)
{
    return LaunchAtLoginBackendError{QString::fromLatin1(kLaunchAtLoginErrorDomain), code, std::move(description)};
}

// A desktop entry's string values spell backslashes and line breaks as escapes.
QString keyFileString(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

} // namespace

QString desktopExecArgument(const QString &argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%'; // a field code would expand otherwise
        quoted += c;
    }
    quoted += u'"';
    return keyFileString(quoted);
}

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
    if (error.domain == QLatin1StringView(kLaunchAtLoginErrorDomain)) {
        if (error.code == 1)
            return {RequiresApproval{}};
        if (error.code == 2)
            return {NotFound{}};
    }
    return {Failed{error.description}};
}

XdgAutostartBackend::XdgAutostartBackend(QString bundleId, QString appName, QString executable, QString autostartFolder)
    : m_bundleId(std::move(bundleId)), m_appName(std::move(appName)), m_executable(std::move(executable)),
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
    return QDir(m_folder).filePath(m_bundleId + QStringLiteral(".desktop"));
}

LaunchAtLoginStatus XdgAutostartBackend::status() const
{
    if (m_executable.isEmpty() || !QFileInfo(m_executable).isExecutable())
        return LaunchAtLoginStatus::notFound;
    QFile entry(entryPath());
    if (!entry.exists())
        return LaunchAtLoginStatus::notRegistered;
    if (!entry.open(QIODevice::ReadOnly))
        return LaunchAtLoginStatus::unknown;
    // An entry the desktop was told to skip is no login item.
    for (const QByteArray &line : entry.readAll().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed == "Hidden=true" || trimmed == "X-GNOME-Autostart-enabled=false")
            return LaunchAtLoginStatus::notRegistered;
    }
    return LaunchAtLoginStatus::enabled;
}

std::expected<void, LaunchAtLoginBackendError> XdgAutostartBackend::registerApp()
{
    if (m_executable.isEmpty() || !QFileInfo(m_executable).isExecutable())
        return std::unexpected(backendError(2, Tamble::localized("kit.launchAtLogin.notFound")));
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=env LARKMOOR_LAUNCHED_AT_LOGIN=1 %2\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(keyFileString(m_appName), desktopExecArgument(m_executable));
    QDir().mkpath(m_folder);
    QSaveFile file(entryPath());
    const QByteArray bytes = entry.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return std::unexpected(backendError(3, Tamble::localized("kit.launchAtLogin.writeFailed")));
    return {};
}

std::expected<void, LaunchAtLoginBackendError> XdgAutostartBackend::unregisterApp()
{
    QFile entry(entryPath());
    if (entry.exists() && !entry.remove())
        return std::unexpected(backendError(4, Tamble::localized("kit.launchAtLogin.removeFailed")));
    return {};
}

namespace LaunchAtLogin {

LaunchAtLoginBackend &backend()
{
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

void openSystemSettings()
{
    const QString folder = QFileInfo(XdgAutostartBackend::standard().entryPath()).path();
    QDir().mkpath(folder);
    Workspace::shared().open(QUrl::fromLocalFile(folder));
}

} // namespace LaunchAtLogin

namespace LaunchOrigin {
namespace {
std::optional<bool> g_launchedAsLoginItem;
}

bool isLoginItemLaunch()
{
    return qgetenv("LARKMOOR_LAUNCHED_AT_LOGIN") == "1";
}

bool decide(bool loginItemLaunch, LaunchAtLoginStatus status, double uptimeSeconds)
{
    return loginItemLaunch || (status == LaunchAtLoginStatus::enabled && uptimeSeconds < 90);
}

void capture()
{
    if (g_launchedAsLoginItem)
        return;
    const bool marked = isLoginItemLaunch();
    g_launchedAsLoginItem = marked || decide(false, LaunchAtLogin::status(), systemUptime());
}

std::optional<bool> launchedAsLoginItem()
{
    return g_launchedAsLoginItem;
}

double systemUptime()
{
    timespec ts = {};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace LaunchOrigin

namespace TerminationSignal {
namespace {
int g_pipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    (void)!write(g_pipe[1], &byte, 1);
    errno = saved;
}
} // namespace

void install(std::function<void()> onSignal)
{
    static bool installed = false;
    if (installed || !QCoreApplication::instance())
        return;
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    installed = true;
    // The handler only writes a byte; the quit happens on the main thread's next turn.
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onSignal = std::move(onSignal)] {
        char buffer[64];
        while (read(g_pipe[0], buffer, sizeof buffer) > 0) {
        }
        if (onSignal)
            QMetaObject::invokeMethod(QCoreApplication::instance(), onSignal, Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace TerminationSignal
} // namespace LarkmoorKit
