#pragma once

#include "pipelines/image/image_pipeline.h"

#include <cstdint>
#include <functional>
#include <stop_token>

namespace Tamble::ImagePipeline::Detail {

// Takes one composed frame: 8-bit RGBA, rows without padding, valid during the call. False stops
// the decode as undecodable.
using RGBAFrameSink = std::function<bool(const uint8_t *rgba, int width, int height)>;
// Composes the frames of an animated PNG through FFmpeg's decoder (in the media part) and hands
// them over in order.
Result<void> composeAnimatedPNG(const QString &path, std::stop_token stop, const RGBAFrameSink &onFrame);

} // namespace Tamble::ImagePipeline::Detail
