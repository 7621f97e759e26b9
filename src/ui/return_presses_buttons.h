#pragma once

namespace Tamble::ReturnPressesButtons {

// Qt Quick's buttons answer Space alone. Once installed, Return and Enter on a focused push button
// press it as Space does, in every window of the program, and a window's own Return shortcut (such
// as Convert) gives way to it. Switches, check boxes and radio buttons keep Space alone (Return
// then goes on to the view), menu items and dropdowns keep their own handling. Main thread;
// installing twice does nothing.
void install();

} // namespace Tamble::ReturnPressesButtons
