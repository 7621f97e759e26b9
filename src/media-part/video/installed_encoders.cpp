/*
 * Finds which of a fixed list of codec codes can be encoded here. Each code is looked up as an
 * FFmpeg encoder description and kept if libavcodec has that encoder with the profile it asks for;
 * the set is built on the first call and reused.
 */
#include "pipelines/media/media_facts.h"

#include "media-part/video/ffmpeg_codes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace Tamble {
namespace {

// Whether an FFmpeg encoder exists and, when the code needs a profile of it, offers that profile.
bool encoderAvailable(const FFmpegCodes::VideoEncoder &encoder)
{
    const AVCodec *codec = avcodec_find_encoder_by_name(encoder.name);
    if (!codec)
        return false;
    if (!encoder.profile)
        return true;
    const AVClass *privateClass = codec->priv_class;
    if (!privateClass)
        return false;
    const AVOption *option = nullptr;
    // av_opt_next wants an object whose first member is an AVClass pointer, so the address of this
    // local pointer serves and no codec context is opened.
    while ((option = av_opt_next(&privateClass, option))) {
        if (option->type == AV_OPT_TYPE_CONST && option->unit && qstrcmp(option->unit, "profile") == 0
            && qstrcmp(option->name, encoder.profile) == 0)
            return true;
    }
    return false;
}

} // namespace

const QSet<QString> &MediaFacts::installedVideoEncoders()
{
    static const QSet<QString> codes = [] {
        QSet<QString> set;
        for (const char *code : {"avc1", "hvc1", "apco", "apcs", "apcn", "apch", "ap4h", "ap4x", "jpeg"}) {
            const auto encoder = FFmpegCodes::encoderFor(QString::fromLatin1(code));
            if (encoder && encoderAvailable(*encoder))
                set.insert(QString::fromLatin1(code));
        }
        return set;
    }();
    return codes;
}

} // namespace Tamble
