#pragma once

#include <QString>

namespace Tamble {

// The home folder of the user's account record, whatever HOME says; HOME only when the record
// names none.
QString realHomeFolder();

} // namespace Tamble
