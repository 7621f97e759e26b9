#pragma once

#include "platform/uniform_type.h"

namespace Tamble::MediaDemuxers {

// Whether this process's libavformat has the demuxer that opens files of an accepted audio or
// video type; false for types the media side does not take. Asked of FFmpeg once per process.
bool canOpen(const UTType &type);

// Whether libavformat has the demuxer of this name ("mov", "mpegts").
bool hasDemuxer(const char *name);

} // namespace Tamble::MediaDemuxers
