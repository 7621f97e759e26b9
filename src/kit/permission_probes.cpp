/*
 * Answers two permission questions: whether another program may be automated, and whether
 * accessibility can be reached. Both find a target process through its session bus name and then
 * query a system interface; the overloads without a system argument build the Linux one.
 * Automation remembers its last clear answer for each bundle ID in user defaults and falls back on
 * it when the target is not running. Accessibility keeps a single flag there, which decides
 * whether an untrusted process is examined further. The D-Bus calls block, so callers wait for the
 * bus.
 */
#include "kit/permission_probes.h"

#include "kit/kit_log.h"
#include "platform/user_defaults.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QVariantMap>

namespace LarkmoorKit {
namespace {

constexpr int kPermitted = 0;
constexpr int kNotPermitted = -1743;
constexpr int kWouldNeedConsent = -1744;

// Treats the bundle ID as a bus name. No bus, an empty name, a name without an owner and a failed
// reply all give none.
std::optional<qint64> busNameProcess(const QString &name)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || name.isEmpty())
        return std::nullopt;
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(name);
    if (!registered.isValid() || !registered.value())
        return std::nullopt;
    // The owner can leave the bus between the two calls; the reply is then an error and the
    // program counts as not running.
    const QDBusReply<uint> pid = bus.interface()->servicePid(name);
    if (!pid.isValid())
        return std::nullopt;
    return qint64(pid.value());
}

} // namespace

UserDefaultsAutomationGrantMemory::UserDefaultsAutomationGrantMemory(Tamble::UserDefaults &defaults, QString key)
    : m_defaults(defaults), m_key(std::move(key))
{
}

namespace {
// The stored dictionary, or none when it is missing or holds anything but text.
std::optional<QVariantMap> storedGrants(const Tamble::UserDefaults &defaults, const QString &key)
{
    const QVariant value = defaults.value(key);
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    // One entry that is not text voids the whole dictionary, so {"a": "granted", "b": 1} yields
    // nothing for "a" either.
    for (const QVariant &entry : map) {
        if (entry.typeId() != QMetaType::QString)
            return std::nullopt;
    }
    return map;
}
} // namespace

std::optional<AutomationStatus> UserDefaultsAutomationGrantMemory::lastKnown(const QString &bundleID) const
{
    const auto grants = storedGrants(m_defaults, m_key);
    if (!grants || !grants->contains(bundleID))
        return std::nullopt;
    return Tamble::fromName<AutomationStatus>(grants->value(bundleID).toString());
}

void UserDefaultsAutomationGrantMemory::remember(AutomationStatus status, const QString &bundleID)
{
    // A stored value that storedGrants() rejects counts as empty here, so the next write replaces
    // it whole, entries for other programs included.
    QVariantMap grants = storedGrants(m_defaults, m_key).value_or(QVariantMap());
    const QString name = Tamble::name(status);
    // Skips the write when nothing changed. contains() is needed because a missing entry also
    // reads as an empty string.
    if (grants.value(bundleID).toString() == name && grants.contains(bundleID))
        return;
    grants.insert(bundleID, name);
    m_defaults.set(m_key, grants);
}

std::optional<qint64> SessionBusAutomationSystem::runningProcess(const QString &bundleID)
{
    return busNameProcess(bundleID);
}

// The event and the ask flag play no part: any positive process ID is permitted. Zero or less
// gives none, which probe() reports as notDetermined.
std::optional<int> SessionBusAutomationSystem::permission(qint64 pid, quint32, quint32, bool)
{
    if (pid <= 0)
        return std::nullopt;
    return kPermitted;
}

namespace AutomationProbe {

AutomationStatus probe(const QString &bundleID, quint32 eventClass, quint32 eventID, bool askUserIfNeeded,
                       AutomationGrantMemory &memory)
{
    SessionBusAutomationSystem system;
    return probe(bundleID, eventClass, eventID, askUserIfNeeded, memory, system);
}

AutomationStatus probe(const QString &bundleID, quint32 eventClass, quint32 eventID, bool askUserIfNeeded,
                       AutomationGrantMemory &memory, AutomationSystem &system)
{
    // Evaluated only when a fallback is needed; a program with nothing remembered is
    // notDetermined.
    const auto remembered = [&] { return memory.lastKnown(bundleID).value_or(AutomationStatus::notDetermined); };
    const auto pid = system.runningProcess(bundleID);
    if (!pid)
        return remembered();
    const auto result = system.permission(*pid, eventClass, eventID, askUserIfNeeded);
    // This case does not fall back on the remembered answer, and it leaves the memory as it was.
    if (!result) {
        qCCritical(Log::permissions, "AutomationProbe: no address for '%s'", qPrintable(bundleID));
        return AutomationStatus::notDetermined;
    }
    // Stays empty for a code not listed below. A result of -1743 gives denied, which is stored and
    // still returned after the program quits; a result of 7 stores nothing and returns the earlier
    // answer.
    std::optional<AutomationStatus> status;
    if (*result == kPermitted)
        status = AutomationStatus::granted;
    else if (*result == kNotPermitted)
        status = AutomationStatus::denied;
    else if (*result == kWouldNeedConsent)
        status = AutomationStatus::notDetermined;
    if (!status)
        return remembered();
    // A notDetermined result is stored as well, and replaces an earlier grant.
    memory.remember(*status, bundleID);
    return *status;
}

} // namespace AutomationProbe

std::optional<qint64> LinuxAccessibilitySystem::runningProcess(const QString &bundleID)
{
    return busNameProcess(bundleID);
}

std::optional<qint64> LinuxAccessibilitySystem::anyOtherProcess()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return std::nullopt;
    const QDBusReply<QStringList> names = bus.interface()->registeredServiceNames();
    if (!names.isValid())
        return std::nullopt;
    const qint64 self = QCoreApplication::applicationPid();
    for (const QString &name : names.value()) {
        // Names beginning with ":" are the unique ones the bus gives to every connection, and the
        // bus itself is no program to examine.
        if (name.startsWith(u':') || name == u"org.freedesktop.DBus")
            continue;
        // The program may own bus names too, so they are ruled out by process ID. The first other
        // owner in the bus's order is taken.
        if (const auto pid = busNameProcess(name); pid && *pid != self)
            return pid;
    }
    return std::nullopt;
}

// The process ID is not used: the question is whether the accessibility bus service answers within
// 2000 ms. Any proper reply gives 0, whatever address it holds.
int LinuxAccessibilitySystem::copyRole(qint64)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return -1;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage ? 0 : -1;
}

namespace AccessibilityProbe {

bool isTrusted()
{
    LinuxAccessibilitySystem system;
    return isTrusted(system, Tamble::UserDefaults::standard());
}

bool isTrusted(AccessibilitySystem &system, Tamble::UserDefaults &defaults)
{
    const QString key = QString::fromLatin1(kPromptedKey);
    const bool trusted = system.isProcessTrusted(false);
    const bool prompted = defaults.boolValue(key, false);
    // Trust seen without a recorded prompt sets the flag, so if trust is lost later, the check
    // still goes on to a target. With neither trust nor flag the answer is no, and no process is
    // looked up.
    if (trusted && !prompted)
        defaults.set(key, true);
    else if (!trusted && !prompted)
        return false;

    std::optional<qint64> target;
    // The first shell found running wins, and the rest are not asked.
    for (const char *shell : kDesktopShellBundleIDs) {
        if ((target = system.runningProcess(QString::fromLatin1(shell))))
            break;
    }
    if (!target)
        target = system.anyOtherProcess();
    // With nothing to examine, the system's own answer has to do.
    if (!target)
        return system.isProcessTrusted(false);
    // Once the flag is set, this result outweighs isProcessTrusted(): an untrusted process whose
    // query returns 0 is reported as trusted.
    const int result = system.copyRole(*target);
    // Two negative codes count as trust besides 0. LinuxAccessibilitySystem returns 0 or -1, so
    // with it -1 is the one refusal.
    return result == 0 || result == -25212 || result == -25205;
}

bool requestTrust()
{
    LinuxAccessibilitySystem system;
    return requestTrust(system, Tamble::UserDefaults::standard());
}

bool requestTrust(AccessibilitySystem &system, Tamble::UserDefaults &defaults)
{
    const QString key = QString::fromLatin1(kPromptedKey);
    // Set before asking and whatever the outcome, so later isTrusted() calls go on to examine a
    // target even while the system reports no trust.
    if (!defaults.boolValue(key, false))
        defaults.set(key, true);
    return system.isProcessTrusted(true);
}

} // namespace AccessibilityProbe
} // namespace LarkmoorKit
