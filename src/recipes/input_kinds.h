#pragma once

#include "platform/uniform_type.h"
#include "shared/input_kind.h"

#include <QString>

#include <optional>

namespace Tamble {

// The kind a type is converted as: PDF first (a PDF is never taken for an image), then movie and
// video, audio, image; none for any other type.
std::optional<InputKind> classifyInputKind(const UTType &type);

// The kind's titles in the current user-interface language: the queue's group header, the recipe
// summary's source, and the default-preset setting.
QString groupTitle(InputKind kind);
QString summaryTitle(InputKind kind);
QString defaultPresetTitle(InputKind kind);

} // namespace Tamble
