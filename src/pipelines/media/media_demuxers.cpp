/*
 * Answers whether a media type can be opened here, by matching it against a fixed table of types
 * and the demuxer each one needs. The table is checked against libavformat on first use and the
 * result is kept for the life of the process.
 */
#include "pipelines/media/media_demuxers.h"

#include <QHash>

namespace Tamble::MediaDemuxers {
namespace {

// The accepted audio and video types and the libavformat demuxer that reads each.
struct Row
{
    const char *identifier;
    const char *demuxer;
};
constexpr Row kRows[] = {
    {"com.apple.quicktime-movie", "mov"}, {"public.mpeg-4", "mov"}, {"com.apple.m4v-video", "mov"},
    {"public.3gpp", "mov"}, {"public.3gpp2", "mov"}, {"com.apple.m4a-audio", "mov"},
    {"public.mpeg-4-audio", "mov"}, {"public.mpeg", "mpeg"}, {"public.mpeg-2-transport-stream", "mpegts"},
    {"public.avchd-mpeg-2-transport-stream", "mpegts"}, {"public.mp3", "mp3"}, {"public.aac-audio", "aac"},
    {"com.microsoft.waveform-audio", "wav"}, {"public.aiff-audio", "aiff"}, {"public.aifc-audio", "aiff"},
    {"org.xiph.flac", "flac"}, {"com.apple.coreaudio-format", "caf"}, {"org.xiph.ogg-audio", "ogg"},
};

// Identifier -> whether its demuxer is there, in table order.
const QList<QPair<UTType, bool>> &availability()
{
    static const QList<QPair<UTType, bool>> rows = [] {
        QList<QPair<UTType, bool>> out;
        for (const Row &row : kRows) {
            // An identifier that does not resolve to a type is left out, so nothing can match it.
            if (const auto type = UTType::fromIdentifier(QString::fromLatin1(row.identifier)))
                out.append({*type, hasDemuxer(row.demuxer)});
        }
        return out;
    }();
    return rows;
}

} // namespace

bool canOpen(const UTType &type)
{
    for (const auto &[listed, available] : availability()) {
        // The first row the type conforms to decides, even when its demuxer is missing; later rows
        // are not tried, so table order matters.
        if (type.conforms(listed))
            return available;
    }
    return false;
}

} // namespace Tamble::MediaDemuxers
