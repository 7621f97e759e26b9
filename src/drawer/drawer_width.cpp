#include "drawer/drawer_width.h"

#include <algorithm>

namespace Tamble {

DrawerWidth::DrawerWidth(QObject *parent)
    : DrawerWidth(UserDefaults::standard(), parent)
{
}

DrawerWidth::DrawerWidth(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(&defaults)
{
    // Another split (or the settings file) may change the width too.
    connect(&defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == QLatin1String(kKey))
            Q_EMIT storedWidthChanged();
    });
}

double DrawerWidth::clamped(double stored, double available)
{
    const double upper = std::max(kMinimum, std::min(available - kFilesReserve, kMaximum));
    return std::min(std::max(stored, kMinimum), upper);
}

double DrawerWidth::storedWidth() const
{
    if (!m_defaults)
        return kDefault;
    return m_defaults->doubleValue(QLatin1String(kKey)).value_or(kDefault);
}

void DrawerWidth::dragChanged(double translation, double available, double displayed)
{
    // The origin is taken once per drag, from the width shown rather than the stored one, so a
    // stored width beyond the limits does not leave the divider behind the pointer.
    if (!m_dragOrigin)
        m_dragOrigin = displayed;
    store(clamped(*m_dragOrigin - translation, available));
}

void DrawerWidth::dragEnded()
{
    m_dragOrigin.reset();
}

void DrawerWidth::resetWidth()
{
    store(kDefault);
}

void DrawerWidth::store(double width)
{
    if (!m_defaults)
        return;
    if (m_defaults->doubleValue(QLatin1String(kKey)) == width)
        return;
    m_defaults->set(QLatin1String(kKey), width); // announced through the defaults' change
}

} // namespace Tamble
