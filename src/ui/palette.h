#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace Tamble {

// A colour with one value for the light appearance and one for the dark.
struct DynamicColor
{
    QColor light;
    QColor dark;

    QColor resolved(bool isDark) const { return isDark ? dark : light; }
    bool operator==(const DynamicColor &) const = default;
};

// Token, light value, dark value (0xRRGGBB, sRGB).
#define TAMBLE_PALETTE_TOKENS(X) \
    X(windowBackground, 0xF7F6FA, 0x121117) \
    X(surface, 0xFFFFFF, 0x1B1A22) \
    X(hoverFill, 0xF0EEF5, 0x24222D) \
    X(track, 0xE9E6F0, 0x2C2A36) \
    X(inset, 0xF0EEF5, 0x16151C) \
    X(fieldBackground, 0xFFFFFF, 0x16151C) \
    X(textPrimary, 0x17151F, 0xF2F0F7) \
    X(textSecondary, 0x56526A, 0xB6B2C4) \
    X(textTertiary, 0x6A6679, 0xA09CB0) \
    X(accent, 0x623FDB, 0xA982FF) \
    X(accentFill, 0x623FDB, 0xA982FF) \
    X(onAccent, 0xFFFFFF, 0x231C2F) \
    X(accentSoft, 0xECE1FC, 0x34284A) \
    X(accentText, 0x5A3CAE, 0xD2BDF4) \
    X(accentBorder, 0xDBCAF6, 0x4C3C6D) \
    X(success, 0x14663A, 0x6DD59A) \
    X(warning, 0xA05C09, 0xD98A2B) \
    X(danger, 0xC02617, 0xF3796A) \
    X(onDanger, 0xFFFFFF, 0x2E1815) \
    X(successSoft, 0xDCF0E5, 0x0C2B1A) \
    X(warningSoft, 0xFDF3E3, 0x2A2113) \
    X(dangerSoft, 0xFCEBE8, 0x2E1815) \
    X(successText, 0x0F5230, 0x9CE3BC) \
    X(warningText, 0x7A4708, 0xE9BE7A) \
    X(dangerText, 0x8E1C11, 0xF7B0A6) \
    X(successBorder, 0xB6DFC6, 0x17472C) \
    X(warningBorder, 0xEFDCB4, 0x4A3A18) \
    X(dangerBorder, 0xF2CDC7, 0x4A2621) \
    X(hairline, 0xE6E3EE, 0x2C2A36) \
    X(controlBorder, 0xD6D2E2, 0x3A3746) \
    X(controlBorderHover, 0xB4AEC6, 0x4E4A5E) \
    X(brand, 0x623FDB, 0xA982FF) \
    X(brandTile, 0x623FDB, 0x6A4CE0)

// The colours every window draws with. Each token is made once and resolves by the appearance
// the palette is set to, so no view tests the appearance itself: setting `dark` switches every
// bound colour at once. The appearance switch (automatic, light, dark) belongs to the shell,
// which sets `dark`; until it does, the palette follows the system's colours.
class Palette : public QObject
{
    Q_OBJECT
    // QtQuick has a Palette type of its own.
    QML_NAMED_ELEMENT(TamblePalette)
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY appearanceChanged)
    Q_PROPERTY(QColor windowBackground READ windowBackgroundColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor surface READ surfaceColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor hoverFill READ hoverFillColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor track READ trackColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor inset READ insetColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor fieldBackground READ fieldBackgroundColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor textPrimary READ textPrimaryColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor textSecondary READ textSecondaryColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor textTertiary READ textTertiaryColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accent READ accentColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accentFill READ accentFillColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor onAccent READ onAccentColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accentSoft READ accentSoftColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accentText READ accentTextColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accentBorder READ accentBorderColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor success READ successColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor warning READ warningColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor danger READ dangerColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor onDanger READ onDangerColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor successSoft READ successSoftColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor warningSoft READ warningSoftColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor dangerSoft READ dangerSoftColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor successText READ successTextColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor warningText READ warningTextColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor dangerText READ dangerTextColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor successBorder READ successBorderColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor warningBorder READ warningBorderColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor dangerBorder READ dangerBorderColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor hairline READ hairlineColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor controlBorder READ controlBorderColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor controlBorderHover READ controlBorderHoverColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor brand READ brandColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor brandTile READ brandTileColor NOTIFY appearanceChanged)

    Q_PROPERTY(QColor focusRing READ focusRingColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor cardShadow READ cardShadowColor NOTIFY appearanceChanged)

public:
    // The one palette of the process, on the main thread.
    static Palette &shared();
    static Palette *create(QQmlEngine *, QJSEngine *);

    // A dynamic colour from two 24-bit sRGB values, light first, alpha 1.
    static DynamicColor dynamic(QRgb light, QRgb dark);

#define TAMBLE_PALETTE_ACCESSOR(token, light, dark) static const DynamicColor &token();
    TAMBLE_PALETTE_TOKENS(TAMBLE_PALETTE_ACCESSOR)
#undef TAMBLE_PALETTE_ACCESSOR
    // The focus ring is the accent's own colour, not a copy of it.
    static const DynamicColor &focusRing();
    // Black at 0.18 (light) and 0.45 (dark): the shadow of floating cards.
    static const DynamicColor &cardShadow();

    // Whether the system's own colours are dark (window colour darker than mid grey).
    static bool systemPrefersDark();

    bool dark() const { return m_dark; }
    void setDark(bool dark);

#define TAMBLE_PALETTE_READ(token, light, dark) \
    QColor token##Color() const { return token().resolved(m_dark); }
    TAMBLE_PALETTE_TOKENS(TAMBLE_PALETTE_READ)
#undef TAMBLE_PALETTE_READ
    QColor focusRingColor() const { return focusRing().resolved(m_dark); }
    QColor cardShadowColor() const { return cardShadow().resolved(m_dark); }

Q_SIGNALS:
    void appearanceChanged();

private:
    Palette();
    bool m_dark = false;
};

} // namespace Tamble
