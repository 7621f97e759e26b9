#pragma once

namespace Tamble::ReturnPressesButtons {

// Qt Quick's buttons answer Space alone. Once installed, Return and Enter on a push button that the
// keyboard took the focus to (it shows its ring) press it as Space does, in every window of the
// program, and a window's own Return shortcut (such as Convert) gives way to it. A push button
// pressed with the pointer takes no keyboard focus, so that Return stays the window's. Switches,
// check boxes and radio buttons keep Space alone (Return then goes on to the view), menu items and
// dropdowns keep their own handling. Main thread; installing twice does nothing.
void install();

} // namespace Tamble::ReturnPressesButtons
