#pragma once

#include "pipelines/media_part.h"

namespace Tamble::MediaPart {

// The program's table, as it was handed to the part when the part was loaded.
const Host &host();

} // namespace Tamble::MediaPart
