#pragma once

#include "media-part/video/ffmpeg_support.h"
#include "media-part/video/media_filters.h"
#include "pipelines/media/video_pipeline.h"

#include <QByteArray>
#include <QStringList>

#include <optional>
#include <stop_token>
#include <vector>

// The pieces of the muxing road of a transcode (re-encode, stream copy, sound only): the track
// stages that decide how each source track becomes a writer stream, the extra tracks and metadata,
// and the pump that moves packets from the source to the writer. Internal to the pipeline.
namespace Tamble::VideoPipeline {

// One source track and the writer stream it becomes: copied packet for packet, or decoded,
// filtered and encoded.
struct TrackPair
{
    int inputIndex = -1;
    AVStream *output = nullptr; // owned by the writer
    bool isVideo = false;
    // Null for a copied track.
    FFmpeg::CodecContext decoder;
    FFmpeg::CodecContext encoder;
    // From decoded to encoded frames; the graph is built at the first frame. Pictures are then
    // fitted to the encoder's size and format when they do not match it already.
    QByteArray filters;
    bool fitsToEncoder = false;
    MediaFilters::Graph graph;
    // Length of one encoded video frame, for packets the encoder leaves without one.
    int64_t frameDuration = 0;

    bool reencodes() const { return encoder != nullptr; }
};

// How the first video track is written.
struct VideoStage
{
    std::optional<TrackPair> stage; // none for sound only
    int width = 0;                  // the size the video is written at
    int height = 0;
    bool demoted = false;           // the plan said copy, but the video is re-encoded
    std::optional<qint64> bitrate;  // of a re-encode
};

// What the stages need to know of the output besides the request.
struct Destination
{
    AVFormatContext *writer = nullptr;
    QString container; // the plan's container type identifier
};

Result<VideoStage> videoStage(AVFormatContext &asset, const Request &request, const Destination &destination);
// The first sound track's pair; none when the output gets no sound.
Result<std::optional<TrackPair>> audioStage(AVFormatContext &asset, const Request &request,
                                            const Destination &destination);

struct ExtraTracks
{
    std::vector<TrackPair> pairs;
    QStringList notes;
};
// Further sound tracks, subtitles and chapters as far as the plan and the container allow, and
// the notes on what stays behind. `hasChapterHost`: the output has a video or sound stream.
ExtraTracks addExtraTracks(AVFormatContext &asset, const Request &request, const Destination &destination,
                           int primaryAudio, bool hasChapterHost);
// The container's metadata, cover pictures and chapters' texts under the policy.
void copyMetadata(AVFormatContext &asset, ConvertRecipe::Metadata policy, const Destination &destination,
                  std::vector<TrackPair> &pairs);
// The container's tags under the policy; with `stripAll` the writer adds none of its own either.
void copyContainerTags(const AVFormatContext &asset, ConvertRecipe::Metadata policy, AVFormatContext &writer);
// A track's tags under the policy (the language is carried with the track in any case).
void copyStreamTags(const AVStream &from, AVStream &to, ConvertRecipe::Metadata policy, bool reencoded);

// Whether the writer's muxer takes a stream with these parameters as they are (a trial header).
bool muxerTakesCopy(const AVFormatContext &writer, const AVCodecParameters &parameters, int disposition = 0);
// A writer stream that carries a source stream's packets unchanged.
TrackPair copiedTrack(AVFormatContext &asset, int inputIndex, AVFormatContext &writer);
// Writes a transform into a writer stream's display matrix; nothing for the identity.
void setDisplayTransform(AVStream &stream, const AffineTransform &transform);

// How much of one source track was read before a clean end of input: seconds of the timeline up
// to the end of its last decoded sample (re-encoded) or packet (copied), and the length of one of
// its frames or packets, which two readings of a length may differ by.
struct ReadLength
{
    double seconds = 0;
    double unit = 0;
};

// Moves every pair's packets from the source to the writer until all tracks have ended: copies,
// or decodes, thins to the frame-rate cap, filters and encodes. Progress from the video track's
// timestamps against `duration`. The writer's header is written; the trailer is the caller's.
// Returns what was read of each pair's source track, in the order of `pairs`. A source that
// breaks off (a read error, a sample that stops decoding, a last sample cut short, less than the
// container counts exactly) fails as damaged.
// The first sample of a copied video track as the writer was handed it, with the codec description
// the writer stores, once a picture was decoded from the two while the file was being written.
struct DecodedSample
{
    int codecId = 0;
    QByteArray extradata;
    QByteArray data;

    bool operator==(const DecodedSample &) const = default;
};
// Whether one sample, alone, decodes into a picture with a decoder made from `parameters`.
bool decodesIntoAPicture(const AVCodecParameters &parameters, const QByteArray &data, bool key);

// `decodedFirstSample`, where given, gets the first sample of the first copied video track once a
// picture was decoded from it on a thread of its own beside the copying; the output check of a file
// whose first sample and codec description are the same bytes then needs no decoding of its own.
// Where the source at `sourcePath` had that very sample decoded while it was probed
// (proveSourceFirstSample()), that picture stands for it and nothing is decoded.
Result<std::vector<ReadLength>> pump(AVFormatContext &asset, AVFormatContext &writer, std::vector<TrackPair *> pairs,
                                     std::optional<int> frameRateCap, double duration,
                                     const ProgressCallback &onProgress, std::stop_token stop,
                                     std::optional<DecodedSample> *decodedFirstSample = nullptr,
                                     const QString &sourcePath = {});

// The decoded first sample of a file just written at `path`, held for its output check, which takes
// it (isPlayableOutput); at most a few are held, the oldest going first.
void keepDecodedSample(const QString &path, DecodedSample sample);
std::optional<DecodedSample> takeDecodedSample(const QString &path);

// Decodes the first sample of the shown video track of the source at `path`, read from an opening
// of its own by the header, and holds it where a picture came of it, for the copy of that track
// that follows (takeSourceSample()); at most a few are held, the oldest going first. A source
// whose header does not describe its streams is left alone.
void proveSourceFirstSample(const QString &path);
std::optional<DecodedSample> takeSourceSample(const QString &path);

// How far one track's packets reach on the file's timeline, in seconds: from the start of the
// earliest to the end of the latest.
struct PacketSpan
{
    std::optional<double> start;
    double end = 0;

    // Takes in one packet of `stream`; `offset` is the timeline's start in the stream's time base.
    void note(const AVStream &stream, const AVPacket &packet, int64_t offset);
};

// The length of one frame of a video stream, or one packet of a sound stream, in seconds.
double unitSeconds(const AVStream &stream);
// Whether a packet is cut: flagged corrupt by the demuxer, or shorter than the frame header it
// starts with states (MPEG audio, ADTS).
bool endsShort(const AVStream &stream, const AVPacket &packet);
// Whether a track whose packets spanned `read` stops short of the length its container counts
// exactly (an index, a frame or sample count); estimated lengths are never held against it.
bool readsShortOfCount(const AVFormatContext &file, const AVStream &stream, const PacketSpan &read);
// Whether a file read to its end stops inside one of its container's packets: a transport stream
// whose length is no whole number of packets was cut off. False for every other container.
bool endsInsideAPacket(AVFormatContext &file);
// What the packets of a transport stream's video track tell of its last picture.
enum class PictureEnd {
    whole, // the PES packet that carries it has all the length it states, or its last packet is
           // padded, as a muxer ends a PES packet
    cut,   // the PES packet stops short of the length it states
    untold // no length stated (as is usual for pictures) and a last packet that is full: the
           // picture filled it exactly, or the stream was cut on a packet's edge inside it
};
// How the packets of the video track `index` end; whole for every other container.
PictureEnd lastPictureEnd(AVFormatContext &file, int index);
// Whether the pictures of a transport stream's video track `index` decode whole from a key sample
// near its end, which starts at byte `keyAt`, to the end of the file. With `proveTheLast`, the last
// picture must also show that it is whole, where its packets cannot: its slices all there (every
// pixel of it written) and none of them going on past its data. True for every other container,
// and where the end cannot be read (no key sample with a position, no decoder, no seeking).
bool endsInAWholePicture(AVFormatContext &file, int index, int64_t keyAt, bool proveTheLast, std::stop_token stop);
// Whether the first video and sound track of a written file each last as long as what was read
// of their sources, within one frame or packet; a track with nothing read is not compared. False
// when the file does not open.
bool coversRead(const QString &written, const std::optional<ReadLength> &video, const std::optional<ReadLength> &audio);

} // namespace Tamble::VideoPipeline
