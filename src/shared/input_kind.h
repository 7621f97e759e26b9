#pragma once

#include "platform/enum_names.h"

#include <QHashFunctions>

namespace Tamble {

// The kind of an input file, stored by its case name. Both executables compile this vocabulary.
enum class InputKind { image, pdf, video, audio };

template <>
struct EnumNames<InputKind>
{
    static constexpr std::array<std::pair<InputKind, const char *>, 4> cases{{
        {InputKind::image, "image"},
        {InputKind::pdf, "pdf"},
        {InputKind::video, "video"},
        {InputKind::audio, "audio"},
    }};
};

inline size_t qHash(InputKind kind, size_t seed = 0)
{
    return ::qHash(static_cast<int>(kind), seed);
}

} // namespace Tamble
