#pragma once

#include "pipelines/media/media_facts.h"

#include <QString>
#include <QStringView>

#include <optional>

struct AVCodecParameters;

// The program speaks of codecs in four-character codes ("avc1", "apcn", "aac "); FFmpeg speaks
// of codec ids, profiles and container tags. These tables translate between the two.
namespace Tamble::FFmpegCodes {

// The code of a stream's codec. `sampleEntryIsCode` says the container is MP4 or QuickTime,
// whose video sample entry (the stream's tag) already is the code. Empty when neither the codec
// nor the tag says anything.
QString codeOf(const AVCodecParameters &stream, bool sampleEntryIsCode);

// What the bit-depth rule needs of an audio stream.
MediaFacts::StreamDescription streamDescription(const AVCodecParameters &stream);

MediaFacts::TransferFunction transferFunction(const AVCodecParameters &stream);

// An FFmpeg encoder that writes a video code, with the profile it must be opened with.
struct VideoEncoder
{
    const char *name;    // "libx264"
    const char *profile; // encoder option "profile", or null
    const char *tag;     // the sample entry written into MP4 and QuickTime files
};

// Every video code an FFmpeg encoder can write, with that encoder; the code's own encoder only
// (no stand-ins).
std::optional<VideoEncoder> encoderFor(const QString &code);

// A four-character code packed the way FFmpeg's tags are (first character in the low byte).
quint32 tagOf(QStringView code);

} // namespace Tamble::FFmpegCodes
