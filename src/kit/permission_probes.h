#pragma once

#include "platform/enum_names.h"

#include <QString>

#include <optional>

namespace Tamble {
class UserDefaults;
}

namespace LarkmoorKit {

enum class AutomationStatus { granted, denied, notDetermined };

} // namespace LarkmoorKit

template <>
struct Tamble::EnumNames<LarkmoorKit::AutomationStatus>
{
    static constexpr std::array<std::pair<LarkmoorKit::AutomationStatus, const char *>, 3> cases{{
        {LarkmoorKit::AutomationStatus::granted, "granted"},
        {LarkmoorKit::AutomationStatus::denied, "denied"},
        {LarkmoorKit::AutomationStatus::notDetermined, "notDetermined"},
    }};
};

namespace LarkmoorKit {

// The last definite automation answer per target application.
class AutomationGrantMemory
{
public:
    virtual ~AutomationGrantMemory() = default;
    virtual std::optional<AutomationStatus> lastKnown(const QString &bundleID) const = 0;
    virtual void remember(AutomationStatus status, const QString &bundleID) = 0;
};

// One dictionary, bundle identifier to status name, under a key the caller chooses.
class UserDefaultsAutomationGrantMemory : public AutomationGrantMemory
{
public:
    UserDefaultsAutomationGrantMemory(Tamble::UserDefaults &defaults, QString key);
    std::optional<AutomationStatus> lastKnown(const QString &bundleID) const override;
    // Writes only when the stored entry differs.
    void remember(AutomationStatus status, const QString &bundleID) override;

private:
    Tamble::UserDefaults &m_defaults;
    QString m_key;
};

// The platform's side of automating another application.
class AutomationSystem
{
public:
    virtual ~AutomationSystem() = default;
    // The process of a running application with that identifier, if one runs.
    virtual std::optional<qint64> runningProcess(const QString &bundleID) = 0;
    // The system's answer for sending that event to the process: 0 permitted, -1743 not permitted,
    // -1744 the user would have to consent; none when the target cannot be addressed.
    virtual std::optional<int> permission(qint64 pid, quint32 eventClass, quint32 eventID, bool askUserIfNeeded) = 0;
};

// On Linux applications drive each other over the session bus, where an application of the user
// may call any other: a target runs when its identifier is a bus name with an owner, and the answer
// is always "permitted".
class SessionBusAutomationSystem : public AutomationSystem
{
public:
    std::optional<qint64> runningProcess(const QString &bundleID) override;
    std::optional<int> permission(qint64 pid, quint32 eventClass, quint32 eventID, bool askUserIfNeeded) override;
};

namespace AutomationProbe {
AutomationStatus probe(const QString &bundleID, quint32 eventClass, quint32 eventID, bool askUserIfNeeded,
                       AutomationGrantMemory &memory);
AutomationStatus probe(const QString &bundleID, quint32 eventClass, quint32 eventID, bool askUserIfNeeded,
                       AutomationGrantMemory &memory, AutomationSystem &system);
} // namespace AutomationProbe

// The platform's side of accessibility trust.
class AccessibilitySystem
{
public:
    virtual ~AccessibilitySystem() = default;
    virtual bool isProcessTrusted(bool showPrompt) = 0;
    virtual std::optional<qint64> runningProcess(const QString &bundleID) = 0;
    // Another running application than this process, if any.
    virtual std::optional<qint64> anyOtherProcess() = 0;
    // The result of asking the target's accessibility tree for its role: 0 success, -25212 no
    // value, -25205 attribute unsupported, anything else a failure.
    virtual int copyRole(qint64 pid) = 0;
};

// Linux trusts every application of the user with accessibility (there is no prompt); the live
// query asks whether the desktop's accessibility bus (org.a11y.Bus) answers.
class LinuxAccessibilitySystem : public AccessibilitySystem
{
public:
    bool isProcessTrusted(bool) override { return true; }
    std::optional<qint64> runningProcess(const QString &bundleID) override;
    std::optional<qint64> anyOtherProcess() override;
    int copyRole(qint64 pid) override;
};

namespace AccessibilityProbe {
inline constexpr const char *kPromptedKey = "larkmoorkit.accessibility.prompted";
// The targets of the live query, in turn: the desktop's shell (GNOME's or Plasma's), else any other
// running application.
inline constexpr const char *kDesktopShellBundleIDs[] = {"org.gnome.Shell", "org.kde.plasmashell"};
bool isTrusted();
bool isTrusted(AccessibilitySystem &system, Tamble::UserDefaults &defaults);
bool requestTrust();
bool requestTrust(AccessibilitySystem &system, Tamble::UserDefaults &defaults);
} // namespace AccessibilityProbe

} // namespace LarkmoorKit
