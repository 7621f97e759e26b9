#pragma once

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

// The domain of the kit's login-item service. Code 1: the desktop wants the user's approval; 2: the
// program file is gone; 3: the entry could not be written; 4: it could not be removed.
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

// The user's freedesktop autostart entry "<autostart folder>/<desktop id>.desktop", which desktops
// start at login without asking. Its command starts the program with the launch origin's marker
// in the environment.
class XdgAutostartBackend : public LaunchAtLoginBackend
{
public:
    XdgAutostartBackend(QString desktopId, QString appName, QString executable, QString autostartFolder);
    // The running program, under its desktop id, in "$XDG_CONFIG_HOME/autostart" (~/.config when unset).
    static XdgAutostartBackend standard();

    QString entryPath() const;
    // Not found when the program file is gone; not registered without an entry, or with one the
    // desktop was told to skip.
    LaunchAtLoginStatus status() const override;
    std::expected<void, LaunchAtLoginBackendError> registerApp() override;
    // No entry is no error.
    std::expected<void, LaunchAtLoginBackendError> unregisterApp() override;

private:
    bool executableExists() const;

    QString m_desktopId;
    QString m_appName;
    QString m_executable;
    QString m_folder;
};

namespace LaunchAtLogin {
// The process-wide backend, the program's own autostart entry; made on first use.
LaunchAtLoginBackend &backend();
LaunchAtLoginStatus status();
bool isEnabled();
// Registered, approved or not.
bool isRegistered();
std::expected<void, LaunchAtLoginError> setEnabled(bool enabled);
std::expected<void, LaunchAtLoginError> setEnabled(bool enabled, LaunchAtLoginBackend &backend);
std::expected<void, LaunchAtLoginError> enable();
std::expected<void, LaunchAtLoginError> disable();
} // namespace LaunchAtLogin

namespace LaunchOrigin {
// Set to "1" by the autostart entry's command.
inline constexpr const char *kMarkerVariable = "LARKMOOR_LAUNCHED_AT_LOGIN";
// Whether this process was started by its autostart entry.
bool isLoginItemLaunch();
// A marked launch, or one within 90 s of boot while the login item is enabled.
bool decide(bool loginItemLaunch, LaunchAtLoginStatus status, double uptimeSeconds);
// Decides once per process, from the marker and the backend's status; later calls keep the first
// answer. The marker is taken out of the environment, so the programs this one starts are not
// taken for login launches.
void capture();
void capture(LaunchAtLoginBackend &backend);
std::optional<bool> launchedAsLoginItem();
// Seconds since boot, sleep included.
double systemUptime();
} // namespace LaunchOrigin

} // namespace LarkmoorKit
