/*
 * Turns an appearance mode into the palette of the whole application. apply() settles on light or
 * dark, from the mode itself or, for automatic, from the desktop's stated preference and then the
 * platform's own palette; it sets the palette and emits applied(). The platform's palette is kept
 * from before the first change, because the application's palette may afterwards be one of the two
 * built here. Once the observer is installed, a change of the desktop's preference runs apply()
 * again in automatic mode.
 */
#include "app/appearance.h"

#include <QGuiApplication>

namespace Tamble {

AppearanceMode appearanceModeFromName(const QString &name)
{
    return fromName<AppearanceMode>(name).value_or(AppearanceMode::automatic);
}

AppearanceApplier &AppearanceApplier::shared()
{
    static AppearanceApplier *instance = new AppearanceApplier(SystemColorScheme::shared());
    return *instance;
}

AppearanceApplier::AppearanceApplier(SystemColorScheme &system, QObject *parent)
    : QObject(parent)
    , m_system(&system)
{
}

bool AppearanceApplier::isDarkPalette(const QPalette &palette)
{
    // Lightness runs from 0 to 255, so 128 is the middle: lightPalette()'s window colour gives
    // 246, darkPalette()'s gives 31.
    return palette.color(QPalette::Window).lightness() < 128;
}

QPalette AppearanceApplier::lightPalette()
{
    // Qt derives the roles not set below from this one colour, the window's included.
    QPalette palette(QColor(0xF5, 0xF5, 0xF7));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xEE, 0xEE, 0xF0));
    palette.setColor(QPalette::Text, QColor(0x1D, 0x1D, 0x1F));
    palette.setColor(QPalette::WindowText, QColor(0x1D, 0x1D, 0x1F));
    palette.setColor(QPalette::ButtonText, QColor(0x1D, 0x1D, 0x1F));
    palette.setColor(QPalette::Highlight, QColor(0x0A, 0x84, 0xFF));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

QPalette AppearanceApplier::darkPalette()
{
    QPalette palette(QColor(0x3A, 0x3A, 0x3C), QColor(0x1E, 0x1E, 0x20));
    palette.setColor(QPalette::Base, QColor(0x2C, 0x2C, 0x2E));
    palette.setColor(QPalette::AlternateBase, QColor(0x32, 0x32, 0x34));
    palette.setColor(QPalette::Text, QColor(0xF2, 0xF2, 0xF7));
    palette.setColor(QPalette::WindowText, QColor(0xF2, 0xF2, 0xF7));
    palette.setColor(QPalette::ButtonText, QColor(0xF2, 0xF2, 0xF7));
    palette.setColor(QPalette::PlaceholderText, QColor(0x98, 0x98, 0x9D));
    palette.setColor(QPalette::Highlight, QColor(0x0A, 0x84, 0xFF));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

bool AppearanceApplier::systemIsDark() const
{
    // A preference not read and one stated as none both fall through to the palette.
    switch (m_systemPreference.value_or(SystemColorScheme::Preference::none)) {
    case SystemColorScheme::Preference::dark: return true;
    case SystemColorScheme::Preference::light: return false;
    case SystemColorScheme::Preference::none: break;
    }
    // The application's current palette would only echo an earlier choice: after a forced dark,
    // automatic would stay dark.
    if (m_platformPalette)
        return isDarkPalette(*m_platformPalette);
    return qGuiApp && isDarkPalette(QGuiApplication::palette());
}

void AppearanceApplier::apply(AppearanceMode mode)
{
    m_current = mode;
    // Read once; later values come through the observer.
    if (!m_systemPreferenceRead) {
        m_systemPreference = m_system->read();
        m_systemPreferenceRead = true;
    }
    // Has to come before the first setPalette() below, which replaces what is saved here.
    if (qGuiApp && !m_platformPalette)
        m_platformPalette = QGuiApplication::palette();
    switch (mode) {
    case AppearanceMode::light: m_dark = false; break;
    case AppearanceMode::dark: m_dark = true; break;
    case AppearanceMode::automatic: m_dark = systemIsDark(); break;
    }
    if (qGuiApp) {
        // Following the system without a stated preference keeps the platform's own palette.
        const bool platformFits = m_platformPalette && isDarkPalette(*m_platformPalette) == m_dark;
        // A stated preference that agrees with the platform's palette keeps it too. If the desktop
        // asks for dark while that palette is light, darkPalette() is used.
        if (mode == AppearanceMode::automatic && platformFits)
            QGuiApplication::setPalette(*m_platformPalette);
        else
            QGuiApplication::setPalette(m_dark ? darkPalette() : lightPalette());
    }
    Q_EMIT applied();
}

void AppearanceApplier::installSystemObserver()
{
    if (m_observing)
        return;
    m_observing = true;
    m_system->watch();
    // The preference is noted in the light and dark modes as well, so a later switch to automatic
    // starts from the newest one.
    connect(m_system, &SystemColorScheme::changed, this, [this](SystemColorScheme::Preference preference) {
        m_systemPreference = preference;
        m_systemPreferenceRead = true;
        if (m_current == AppearanceMode::automatic)
            apply(AppearanceMode::automatic);
    });
}

} // namespace Tamble
