#pragma once

#include <QDBusConnection>

#include <optional>

namespace Tamble {
class UserDefaults;
}

namespace LarkmoorKit {

// Whether assistive technologies are on in this session, as the desktop's accessibility bus
// publishes it ("org.a11y.Status": "IsEnabled", "ScreenReaderEnabled").
struct AssistiveTechnologies
{
    bool enabled = false;
    bool screenReader = false;
    bool operator==(const AssistiveTechnologies &) const = default;
};

// The desktop's side of accessibility. A Linux desktop asks no permission: every program of the
// user may read the others' accessibility trees once the accessibility bus runs and its registry
// answers.
class AccessibilitySystem
{
public:
    virtual ~AccessibilitySystem() = default;
    // None without an accessibility bus (or one that does not answer in time).
    virtual std::optional<AssistiveTechnologies> assistiveTechnologies() = 0;
    // Asks the registry on the accessibility bus for the role of the desktop's root, the object
    // every program's tree hangs from: whether it answered. None without an accessibility bus to ask.
    virtual std::optional<bool> registryAnswers() = 0;
};

// The AT-SPI accessibility bus ("org.a11y.Bus"), found over the given session bus. Each call waits
// at most two seconds.
class AtSpiAccessibilitySystem : public AccessibilitySystem
{
public:
    explicit AtSpiAccessibilitySystem(QDBusConnection sessionBus = QDBusConnection::sessionBus());
    std::optional<AssistiveTechnologies> assistiveTechnologies() override;
    std::optional<bool> registryAnswers() override;

private:
    QDBusConnection m_bus;
};

// Whether this program may read other programs' accessibility trees. Trusted means assistive
// technologies are on; once asked (or once found trusted), the answer is the registry's live one,
// which holds even where the session's switch is off. There is no prompt to show: asking records
// that it was asked and answers the session's state.
namespace AccessibilityProbe {
inline constexpr const char *kPromptedKey = "larkmoorkit.accessibility.prompted";
bool isTrusted();
bool isTrusted(AccessibilitySystem &system, Tamble::UserDefaults &defaults);
bool requestTrust();
bool requestTrust(AccessibilitySystem &system, Tamble::UserDefaults &defaults);
} // namespace AccessibilityProbe

} // namespace LarkmoorKit
