#pragma once

#include "platform/enum_names.h"
#include "platform/system_color_scheme.h"

#include <QObject>
#include <QPalette>

#include <optional>

namespace Tamble {

// The appearance setting ("tamble.appearance"): follow the system, or always light or dark.
enum class AppearanceMode { automatic = 0, light = 1, dark = 2 };

template <>
struct EnumNames<AppearanceMode>
{
    static constexpr std::array<std::pair<AppearanceMode, const char *>, 3> cases{{
        {AppearanceMode::automatic, "auto"},
        {AppearanceMode::light, "light"},
        {AppearanceMode::dark, "dark"},
    }};
};

// A stored string to its mode; anything but the three names is `automatic`.
AppearanceMode appearanceModeFromName(const QString &name);

// Applies the appearance to the whole program: the application's palette, which every window and
// every popup menu follows. `automatic` follows the desktop's preference (the settings portal),
// else the lightness of the platform's own palette. Main thread.
class AppearanceApplier : public QObject
{
    Q_OBJECT
public:
    static AppearanceApplier &shared();
    explicit AppearanceApplier(SystemColorScheme &system, QObject *parent = nullptr);

    void apply(AppearanceMode mode);
    // Whether the program shows dark now.
    bool isDark() const { return m_dark; }

    // Follows the desktop's preference while the mode is automatic; later calls do nothing.
    void installSystemObserver();

    // Whether a palette reads as dark (its window colour is closer to black than to white).
    static bool isDarkPalette(const QPalette &palette);
    static QPalette lightPalette();
    static QPalette darkPalette();

Q_SIGNALS:
    void applied();

private:
    bool systemIsDark() const;

    SystemColorScheme *m_system;
    AppearanceMode m_current = AppearanceMode::automatic;
    bool m_dark = false;
    bool m_observing = false;
    std::optional<SystemColorScheme::Preference> m_systemPreference;
    bool m_systemPreferenceRead = false;
    std::optional<QPalette> m_platformPalette; // the palette before we first set one
};

} // namespace Tamble
