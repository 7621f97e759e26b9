/*
 * Tells by short name whether the linked FFmpeg offers a given demuxer.
 */
#include "pipelines/media/media_demuxers.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace Tamble::MediaDemuxers {

bool hasDemuxer(const char *name)
{
    return av_find_input_format(name) != nullptr;
}

} // namespace Tamble::MediaDemuxers
