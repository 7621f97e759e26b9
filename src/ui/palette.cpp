/*
 * Keeps the process's one palette: fixed pairs of light and dark colours, and a flag that picks
 * between them. The flag starts from the system's window colour and changes through setDark(),
 * whose signal makes QML bindings read their colours again.
 */
#include "ui/palette.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QPalette>

namespace Tamble {

Palette::Palette() : m_dark(systemPrefersDark()) {}

Palette &Palette::shared()
{
    // Never destroyed: QML engines may still hold it while the process ends.
    static Palette *const palette = new Palette;
    return *palette;
}

Palette *Palette::create(QQmlEngine *, QJSEngine *)
{
    Palette *palette = &shared();
    QJSEngine::setObjectOwnership(palette, QJSEngine::CppOwnership);
    return palette;
}

DynamicColor Palette::dynamic(QRgb light, QRgb dark)
{
    return {QColor::fromRgb(light | 0xFF000000u), QColor::fromRgb(dark | 0xFF000000u)};
}

// Defines one accessor per row of the token table, its pair built on first call. A new row also
// needs its Q_PROPERTY written by hand before QML can read it.
#define TAMBLE_PALETTE_DEFINE(token, light, dark)              \
    const DynamicColor &Palette::token()                       \
    {                                                          \
        static const DynamicColor color = dynamic(light, dark); \
        return color;                                          \
    }
TAMBLE_PALETTE_TOKENS(TAMBLE_PALETTE_DEFINE)
#undef TAMBLE_PALETTE_DEFINE

const DynamicColor &Palette::focusRing()
{
    return accent();
}

const DynamicColor &Palette::cardShadow()
{
    static const DynamicColor color{QColor::fromRgbF(0, 0, 0, 0.18f), QColor::fromRgbF(0, 0, 0, 0.45f)};
    return color;
}

bool Palette::systemPrefersDark()
{
    // Without a GUI application there is no system palette to ask, so the answer is light.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void Palette::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    // Stored before the signal, since the colour getters resolve by it.
    m_dark = dark;
    Q_EMIT appearanceChanged();
}

} // namespace Tamble
