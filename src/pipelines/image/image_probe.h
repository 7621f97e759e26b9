#pragma once

#include <QUrl>

#include <optional>

namespace Tamble::ResizePlan {

// The facts of a still image that planning needs before anything is decoded.
struct ImageProbe
{
    int width = 0;  // as displayed: after the orientation is applied
    int height = 0;
    std::optional<int> dpi; // horizontal resolution stored in the file
    int frameCount = 1;     // frames of an animation, pages of a multi-page file

    bool operator==(const ImageProbe &) const = default;
};

// Reads the facts from the file's header; none when the file is no readable image or states no
// positive pixel size. Safe on any thread.
std::optional<ImageProbe> probeImage(const QUrl &url);

} // namespace Tamble::ResizePlan
