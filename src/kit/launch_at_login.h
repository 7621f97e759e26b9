#pragma once

#include <functional>

#include <QString>

#include <expected>
#include <optional>
#include <variant>

namespace LarkmoorKit {

enum class LaunchAtLoginStatus { enabled, requiresApproval, notRegistered, notFound, unknown };

// A failure of the login-item service: its domain, code and description.
struct LaunchAtLoginBackendError
{
    QString domain;
    int code = 0;
    QString description;
    bool operator==(const LaunchAtLoginBackendError &) const = default;
};

// The domain of the kit's login-item service: code 1 needs the user's approval, 2 the program
// file was not found.
inline constexpr const char *kLaunchAtLoginErrorDomain = "LarkmoorKit.LaunchAtLogin";

// What registration and unregistration report to their caller; the description is the user's text.
struct LaunchAtLoginError
{
    struct Failed
    {
        QString description;
        bool operator==(const Failed &) const = default;
    };
    struct RequiresApproval
    {
        bool operator==(const RequiresApproval &) const = default;
    };
    struct NotFound
    {
        bool operator==(const NotFound &) const = default;
    };
    std::variant<Failed, RequiresApproval, NotFound> reason;

    QString description() const;
    static LaunchAtLoginError from(const LaunchAtLoginBackendError &error);
    bool operator==(const LaunchAtLoginError &) const = default;
};

class LaunchAtLoginBackend
{
public:
    virtual ~LaunchAtLoginBackend() = default;
    virtual LaunchAtLoginStatus status() const = 0;
    virtual std::expected<void, LaunchAtLoginBackendError> registerApp() = 0;
    virtual std::expected<void, LaunchAtLoginBackendError> unregisterApp() = 0;
};

// The freedesktop autostart entry "<config>/autostart/<bundle id>.desktop", whose command starts
// the program with LARKMOOR_LAUNCHED_AT_LOGIN=1 so that the launch knows where it came from.
// Desktops ask no approval for autostart entries.
class XdgAutostartBackend : public LaunchAtLoginBackend
{
public:
    XdgAutostartBackend(QString bundleId, QString appName, QString executable, QString autostartFolder);
    // The program itself, in the user's autostart folder.
    static XdgAutostartBackend standard();

    QString entryPath() const;
    LaunchAtLoginStatus status() const override;
    std::expected<void, LaunchAtLoginBackendError> registerApp() override;
    std::expected<void, LaunchAtLoginBackendError> unregisterApp() override;

private:
    QString m_bundleId;
    QString m_appName;
    QString m_executable;
    QString m_folder;
};

// One argument of a desktop entry's Exec line, quoted so that no character can change the command.
QString desktopExecArgument(const QString &argument);

namespace LaunchAtLogin {
// The process-wide backend, created on first use.
LaunchAtLoginBackend &backend();
LaunchAtLoginStatus status();
bool isEnabled();
// Registered, approved or not.
bool isRegistered();
std::expected<void, LaunchAtLoginError> setEnabled(bool enabled);
std::expected<void, LaunchAtLoginError> setEnabled(bool enabled, LaunchAtLoginBackend &backend);
std::expected<void, LaunchAtLoginError> enable();
std::expected<void, LaunchAtLoginError> disable();
// Opens the folder of autostart entries, where desktops keep login items.
void openSystemSettings();
} // namespace LaunchAtLogin

namespace LaunchOrigin {
// Whether this process was started from its autostart entry.
bool isLoginItemLaunch();
// A login-item launch, or a launch within 90 s of boot while the login item is enabled.
bool decide(bool loginItemLaunch, LaunchAtLoginStatus status, double uptimeSeconds);
// Decides once per process; later calls keep the first answer.
void capture();
std::optional<bool> launchedAsLoginItem();
// Seconds since boot, sleep included.
double systemUptime();
} // namespace LaunchOrigin

namespace TerminationSignal {
// Turns SIGTERM into an orderly quit on the application's main thread, once per process:
// `onSignal` when given (the program's own quit path), else QCoreApplication::quit().
void install(std::function<void()> onSignal = {});
} // namespace TerminationSignal

} // namespace LarkmoorKit
