/*
 * Builds an image's planning facts from its header alone: the path yields a type, the type tells
 * the header reader whether to expect camera raw, and any step that fails ends the probe with
 * none.
 */
#include "pipelines/image/image_probe.h"

#include "pipelines/image/image_library.h"
#include "platform/uniform_type.h"

#include <cmath>

namespace Tamble::ResizePlan {

std::optional<ImageProbe> probeImage(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    const auto type = UTType::forFile(path);
    if (!type)
        return std::nullopt;
    const auto header = ImageLibrary::readHeader(path, type->conforms(UTType::rawImage()));
    if (!header)
        return std::nullopt;

    ImageProbe probe;
    probe.width = header->width;
    probe.height = header->height;
    // Orientations 5 to 8 turn the image by a quarter.
    if (header->orientation >= 5 && header->orientation <= 8)
        std::swap(probe.width, probe.height);
    if (probe.width <= 0 || probe.height <= 0)
        return std::nullopt;
    if (header->pixelsPerInch) {
        const double dpi = std::round(*header->pixelsPerInch);
        // Converting a NaN, infinite or out-of-range double to int is undefined, so such a
        // resolution leaves dpi unset and the probe still succeeds; 71.9 becomes 72.
        if (std::isfinite(dpi) && dpi >= std::numeric_limits<int>::min() && dpi <= std::numeric_limits<int>::max())
            probe.dpi = int(dpi);
    }
    probe.frameCount = header->imageCount;
    return probe;
}

} // namespace Tamble::ResizePlan
