/*
 * Answers whether accessibility trees can be read, from two sources: the status properties on the
 * session bus and a live call to the registry on the separate accessibility bus.
 * AtSpiAccessibilitySystem makes the D-Bus calls, and AccessibilityProbe combines their results
 * with a flag in the user defaults. That flag decides which source counts: until it is set, the
 * status properties can refuse on their own, and afterwards the registry has the first word.
 */
#include "kit/accessibility_probe.h"

#include "platform/user_defaults.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QUuid>
#include <QVariantMap>

namespace LarkmoorKit {
namespace {

// Applies to each call, so registryAnswers, which makes two, can take about four seconds besides
// the time for connecting.
constexpr int kCallTimeoutMs = 2000;

const QString kA11yService = QStringLiteral("org.a11y.Bus");
const QString kA11yPath = QStringLiteral("/org/a11y/bus");

QDBusMessage callWithin(const QDBusConnection &bus, const QDBusMessage &call)
{
    // Blocks the calling thread without running an event loop, so no user interface updates happen
    // meanwhile.
    return bus.call(call, QDBus::Block, kCallTimeoutMs);
}

// No answer from the bus counts as off; either switch alone is enough.
bool sessionTrusts(AccessibilitySystem &system)
{
    const auto state = system.assistiveTechnologies();
    return state && (state->enabled || state->screenReader);
}

} // namespace

AtSpiAccessibilitySystem::AtSpiAccessibilitySystem(QDBusConnection sessionBus) : m_bus(std::move(sessionBus)) {}

std::optional<AssistiveTechnologies> AtSpiAccessibilitySystem::assistiveTechnologies()
{
    if (!m_bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kA11yService, kA11yPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("GetAll"));
    call << QStringLiteral("org.a11y.Status");
    const QDBusMessage reply = callWithin(m_bus, call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // The property map arrives still marshalled and is unpacked by the cast. A property missing
    // from it reads as false.
    const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    return AssistiveTechnologies{properties.value(QStringLiteral("IsEnabled")).toBool(),
                                 properties.value(QStringLiteral("ScreenReaderEnabled")).toBool()};
}

// None means that no bus address could be had. Once there is an address, a failed connection or an
// error reply gives false, and a normal reply gives true whatever role it carries.
std::optional<bool> AtSpiAccessibilitySystem::registryAnswers()
{
    if (!m_bus.isConnected())
        return std::nullopt;
    const QDBusMessage address = callWithin(
        m_bus, QDBusMessage::createMethodCall(kA11yService, kA11yPath, kA11yService, QStringLiteral("GetAddress")));
    if (address.type() != QDBusMessage::ReplyMessage || address.arguments().isEmpty())
        return std::nullopt;
    const QString busAddress = address.arguments().constFirst().toString();
    if (busAddress.isEmpty())
        return std::nullopt;
    // A connection of this question's own, closed again: the program keeps nothing open on that bus.
    const QString name = QStringLiteral("larkmoorkit-a11y-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool answered = false;
    {
        // The random name matters because connectToBus returns the existing connection when a name
        // is already in use. The inner block matters too: the connection closes only when no
        // QDBusConnection object refers to it, so this one must be gone before disconnectFromBus.
        QDBusConnection a11y = QDBusConnection::connectToBus(busAddress, name);
        if (a11y.isConnected()) {
            const QDBusMessage role = callWithin(
                a11y, QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                                                     QStringLiteral("/org/a11y/atspi/accessible/root"),
                                                     QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRole")));
            answered = role.type() == QDBusMessage::ReplyMessage;
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return answered;
}

namespace AccessibilityProbe {

// With the flag unset, a session that is off gives false without asking the registry, while one
// that is on sets the flag and goes on. With the flag set, the registry is asked in either case,
// so the answer can be true with both switches off.
bool isTrusted(AccessibilitySystem &system, Tamble::UserDefaults &defaults)
{
    const QString key = QString::fromLatin1(kPromptedKey);
    const bool trusted = sessionTrusts(system);
    const bool prompted = defaults.boolValue(key, false);
    if (trusted && !prompted)
        defaults.set(key, true);
    else if (!trusted && !prompted)
        return false;
    // A false from the registry is final; only a missing answer falls back to the session, which
    // is then read afresh.
    if (const auto live = system.registryAnswers())
        return *live;
    return sessionTrusts(system);
}

bool isTrusted()
{
    AtSpiAccessibilitySystem system;
    return isTrusted(system, Tamble::UserDefaults::standard());
}

bool requestTrust(AccessibilitySystem &system, Tamble::UserDefaults &defaults)
{
    const QString key = QString::fromLatin1(kPromptedKey);
    // Set even when the session is off, which makes later isTrusted calls ask the registry. The
    // write is skipped when the flag is already there.
    if (!defaults.boolValue(key, false))
        defaults.set(key, true);
    return sessionTrusts(system);
}

bool requestTrust()
{
    AtSpiAccessibilitySystem system;
    return requestTrust(system, Tamble::UserDefaults::standard());
}

} // namespace AccessibilityProbe
} // namespace LarkmoorKit
