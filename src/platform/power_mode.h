#pragma once

class QDBusConnection;

namespace Tamble::PowerMode {

// Whether the machine runs in its power-saving profile: the "power-saver" profile of the power
// profiles service on the system bus. False where no such service answers. Asked afresh on every
// call; safe from any thread.
bool isLowPowerModeEnabled();
// The same question asked of the service on a given bus.
bool isLowPowerModeEnabled(const QDBusConnection &bus);

} // namespace Tamble::PowerMode
