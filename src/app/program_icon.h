#pragma once

#include <QIcon>

namespace Tamble {

// The program's icon: the icon theme's, under the desktop entry's name, else the copy built into
// the program.
QIcon programIcon();

} // namespace Tamble
