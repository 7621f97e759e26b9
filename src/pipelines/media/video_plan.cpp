/*
 * Decides how a source becomes the requested output, from its probed facts and the recipe alone,
 * without reading the media. The output type picks one of three roads: video container, sound
 * container or image. Each road returns a plan or a refusal with its reason. The video road
 * settles the codec first, since tone mapping, frame size and the HEVC size check follow from it,
 * and copies the stream when nothing asks for a change.
 */
#include "pipelines/media/video_plan.h"
#include "pipelines/media/media_vocabulary.h"

#include "platform/localization.h"
#include "recipes/image_formats.h"

#include <QtGlobal>

#include <cmath>

namespace Tamble {
namespace {

const QString kGIF = QStringLiteral("com.compuserve.gif");
const QString kWebP = QStringLiteral("org.webmproject.webp");
const QString kM4A = QStringLiteral("com.apple.m4a-audio");
// The HEVC encoder takes no picture narrower or lower than this.
constexpr int kSmallestHEVCSide = 16;

using MediaVocabulary::isAudioContainer;
using MediaVocabulary::isOneOf;
using MediaVocabulary::isVideoContainer;

// Codes in which an HDR source may keep its range; with another output codec resolveVideo
// tone-maps it.
bool isTenBit(const QString &code)
{
    return isOneOf(code, {"hvc1", "hev1", "muxa", "ap4h", "ap4x", "apcn", "apch"});
}

bool hasAlpha(const QString &code)
{
    return isOneOf(code, {"muxa", "ap4h", "ap4x"});
}

// The profile of a recipe without video settings.
VideoProfile defaultProfile()
{
    VideoProfile profile;
    profile.codec.reset();
    profile.tier = VideoProfile::Tier::balanced;
    profile.frameRateCap.reset();
    profile.audio = VideoProfile::AudioMode::keep;
    profile.audioBitrateKbps = 128;
    profile.gifFramesPerSecond.reset();
    profile.gifMaximumSeconds.reset();
    return profile;
}

// An empty codec name counts as no request, so it does not force a re-encode.
std::optional<QString> namedCodec(const std::optional<QString> &codec)
{
    if (codec && !codec->isEmpty())
        return codec;
    return std::nullopt;
}

std::optional<qint64> byteTarget(const ConvertRecipe &recipe)
{
    if (const auto *target = std::get_if<ConvertRecipe::Quality::TargetBytes>(&recipe.quality.value))
        return target->bytes;
    return std::nullopt;
}

double audioDataRate(const MediaFacts &facts)
{
    double sum = 0;
    for (const MediaFacts::AudioTrack &track : facts.audioTracks)
        sum += track.dataRate;
    return sum;
}

std::optional<int> longEdgeBound(const ResizePlan::Outcome &resize)
{
    if (const auto *longEdge = std::get_if<ResizePlan::Outcome::LongEdge>(&resize.value))
        return longEdge->pixels;
    return std::nullopt;
}

// Rounded half away from zero, then down to even; 2 at the least.
int evenSide(double value)
{
    // 1 and 2 give 2, 281.25 gives 280. The negated comparison also sends negative values and
    // not-a-number to 2.
    const double rounded = std::round(value);
    if (!(rounded >= 3))
        return 2;
    // Clamped before the conversion, since a double beyond the integer range must not be cast.
    const qint64 whole = rounded >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                             : qint64(rounded);
    const qint64 even = whole - whole % 2;
    return even < 3 ? 2 : int(even);
}

// Sides raised to 2, then scaled so the longer one is at most `bound` (when a bound above 0 is given).
std::pair<double, double> boundedSize(MediaFacts::Size size, std::optional<int> bound)
{
    double width = std::max(size.width, 2.0);
    double height = std::max(size.height, 2.0);
    const double longer = std::max(width, height);
    // Shrinks but does not enlarge: 1920 x 1080 with a bound of 1280 becomes 1280 x 720, with a
    // bound of 4000 it stays. A bound of 0 or less is ignored.
    if (bound && *bound > 0 && longer > *bound) {
        const double factor = double(*bound) / longer;
        width *= factor;
        height *= factor;
    }
    return {width, height};
}

VideoPlan::Resolution resolveVideo(const MediaFacts &facts, const ConvertRecipe &recipe, const QString &container,
                                   std::optional<int> bound)
{
    if (!facts.videoCodec)
        return VideoPlan::Resolution::refused(SkipReason::noVideoTrack());
    const QString &sourceCodec = *facts.videoCodec;
    const VideoProfile profile = recipe.video.value_or(defaultProfile());
    const std::optional<QString> requested = namedCodec(profile.codec);

    const bool remuxable = MediaFacts::containerAccepts(container, sourceCodec);
    bool overBudget = false;
    if (const auto target = byteTarget(recipe)) {
        // Bits per second times seconds, over 8, gives bytes: 5,128,000 for 60 seconds is
        // 38,460,000, which is over a target of 30,000,000. Rates of 0 give an estimate of 0 and
        // so do not count as over budget.
        const double estimate = (audioDataRate(facts) + facts.videoDataRate) * facts.durationSeconds * 0.125;
        overBudget = double(*target) < std::trunc(estimate);
    }
    const bool hdr = facts.transferFunction == MediaFacts::TransferFunction::hlg
        || facts.transferFunction == MediaFacts::TransferFunction::pq;
    const QString defaultCodec = hdr ? QStringLiteral("hvc1") : QStringLiteral("avc1");

    // The order matters: a requested codec wins, then the default replaces a codec the container
    // does not take. Over budget, ProRes gives way to the default because its data rate follows
    // largely from profile and frame size; other codecs stay and are re-encoded.
    QString codec;
    if (requested)
        codec = *requested;
    else if (!remuxable)
        codec = defaultCodec;
    else if (overBudget && MediaVocabulary::isProResCodec(sourceCodec))
        codec = defaultCodec;
    else
        codec = sourceCodec;

    // HDR is given up when the recipe wants sRGB, whatever the codec, or when the codec cannot
    // carry it, such as a requested avc1.
    const bool toneMap = hdr && (recipe.color == ConvertRecipe::ColorPolicy::srgb || !isTenBit(codec));
    // The half frame of tolerance spares a source that barely exceeds the cap: with a cap of 30, a
    // rate of 30.5 is left alone and 50 is capped.
    const bool capApplies = profile.frameRateCap && facts.nominalFrameRate > *profile.frameRateCap + 0.5;

    VideoPlan::Audio audio = VideoPlan::Audio::drop();
    if (!facts.audioTracks.isEmpty()) {
        switch (profile.audio) {
        case VideoProfile::AudioMode::keep: audio = VideoPlan::Audio::passthrough(); break;
        case VideoProfile::AudioMode::reencode:
            audio = VideoPlan::Audio::reencode(VideoPlan::cappedAudioBitrate(profile.audioBitrateKbps, facts));
            break;
        case VideoProfile::AudioMode::drop: audio = VideoPlan::Audio::drop(); break;
        }
    }

    QStringList dropped;
    // Tracks that could not be read are worth a note just when the recipe wanted sound.
    if (facts.unreadableSoundTracks > 0 && profile.audio != VideoProfile::AudioMode::drop)
        dropped.append(localized("note.track.unreadable_sound"));

    // A named codec rules out the copy even when it equals the source's, and so does a size bound
    // the picture already meets. The sound is decided separately and may be re-encoded beside a
    // copied picture.
    if (!requested && !bound && !capApplies && !toneMap && remuxable && !overBudget)
        return VideoPlan::Resolution::plan({VideoPlan::Mode::passthrough(), audio, container, dropped});

    // Without tone mapping the pixels keep their stored orientation and the transform set below
    // turns them, so the bound applies to the stored size.
    const auto [width, height] = boundedSize(toneMap ? facts.displaySize : facts.encodedSize, bound);
    if (hasAlpha(sourceCodec) && !isTenBit(codec))
        dropped.append(localized("note.track.alpha"));

    VideoPlan::Video video;
    video.codec = codec;
    video.width = evenSide(width);
    video.height = evenSide(height);
    // Checked on the final even sides, as shrinking can cause it: 3840 x 40 bounded to 1280
    // becomes 1280 x 12 and is refused for HEVC.
    if (MediaVocabulary::isHEVCFamilyCodec(codec) && std::min(video.width, video.height) < kSmallestHEVCSide)
        return VideoPlan::Resolution::refused(
            SkipReason::pictureTooSmall(QStringLiteral("%1×%2").arg(video.width).arg(video.height)));
    if (capApplies)
        video.frameRateCap = profile.frameRateCap;
    video.toneMapToSDR = toneMap;
    // A tone-mapped picture is drawn upright already.
    video.transform = toneMap ? AffineTransform::identity() : facts.preferredTransform;
    return VideoPlan::Resolution::plan({VideoPlan::Mode::reencode(video), audio, container, dropped});
}

} // namespace

VideoPlan::Resolution VideoPlan::resolve(const MediaFacts &facts, const ConvertRecipe &recipe,
                                         const UTType &sourceType, const ResizePlan::Outcome &resize)
{
    // A recipe that names no output type keeps the source's.
    const QString identifier = recipe.output.typeIdentifier().value_or(sourceType.identifier());
    if (isVideoContainer(identifier))
        return resolveVideo(facts, recipe, identifier, longEdgeBound(resize));
    if (isAudioContainer(identifier))
        return resolveAudioOnly(recipe, facts, identifier);
    return resolveImageTarget(recipe, facts, identifier, longEdgeBound(resize));
}

VideoPlan::Resolution VideoPlan::resolveAudioOnly(const ConvertRecipe &recipe, const MediaFacts &facts,
                                                  const QString &container)
{
    if (facts.audioTracks.isEmpty())
        return Resolution::refused(SkipReason::noAudioTrack());
    int kbps = cappedAudioBitrate(recipe.audio ? recipe.audio->bitrateKbps : 192, facts);

    bool overBudget = false;
    const auto target = byteTarget(recipe);
    if (target && facts.durationSeconds > 0) {
        // Kilobits per second that fit the target with 5% held back: 5,000,000 bytes over 300
        // seconds give 126.
        const double budget = std::trunc(double(*target) * 8 * 0.95 / facts.durationSeconds / 1000);
        overBudget = facts.durationSeconds * audioDataRate(facts) * 0.125 > double(*target);
        // The budget can lower the rate but not raise it; the bound keeps a hugely negative value
        // convertible to int.
        if (budget < kbps)
            kbps = int(std::max(budget, double(std::numeric_limits<int>::min())));
        // With a target the rate does not go below 32, so a very small target can still be
        // exceeded.
        if (kbps <= 32)
            kbps = 32;
    }

    const bool namesCodec = recipe.audio && namedCodec(recipe.audio->codec);
    Audio audio = Audio::reencode(kbps);
    // The copy needs AAC in the first track, an M4A output and a source within the target. A
    // bitrate in the recipe does not prevent it, while naming a codec does.
    if (!namesCodec && container == kM4A && facts.audioTracks.first().codec == u"aac " && !overBudget)
        audio = Audio::passthrough();
    return Resolution::plan({Mode::audioOnly(), audio, container, {}});
}

VideoPlan::Resolution VideoPlan::resolveImageTarget(const ConvertRecipe &recipe, const MediaFacts &facts,
                                                    const QString &type, std::optional<int> longEdge)
{
    if (!UTType::fromIdentifier(type))
        return Resolution::refused(SkipReason::unsupportedType(type));
    // WebP is accepted separately from the list of writable types.
    if (!writableImageTypeIdentifiers().contains(type) && type != kWebP)
        return Resolution::refused(SkipReason::unsupportedType(type));
    if (!facts.videoCodec)
        return Resolution::refused(SkipReason::noVideoTrack());

    if (type == kGIF) {
        // The bound is on the longer side, so a portrait 1080 x 1920 clip at the default 480
        // becomes a GIF 270 wide.
        const auto [width, height] = boundedSize(facts.displaySize, longEdge.value_or(480));
        Q_UNUSED(height);
        GIF gif;
        gif.width = evenSide(width);
        gif.framesPerSecond = recipe.video && recipe.video->gifFramesPerSecond ? *recipe.video->gifFramesPerSecond : 10;
        gif.maximumSeconds = recipe.video && recipe.video->gifMaximumSeconds ? *recipe.video->gifMaximumSeconds : 10;
        return Resolution::plan({Mode::animatedGIF(gif), Audio::drop(), type, {}});
    }
    // The middle of a clip shorter than a second, else half a second in; a duration that is not a
    // number fails the comparison and gives half a second too.
    const double half = facts.durationSeconds * 0.5;
    return Resolution::plan({Mode::posterFrame(half < 0.5 ? half : 0.5), Audio::drop(), type, {}});
}

int VideoPlan::cappedAudioBitrate(int kbps, const MediaFacts &facts)
{
    // With no known rate for the first track there is nothing to cap by, and the request stands.
    if (facts.audioTracks.isEmpty() || !(facts.audioTracks.first().dataRate > 0))
        return kbps;
    const double sourceKbps = facts.audioTracks.first().dataRate / 1000;
    // Rounds the source's rate up to a multiple of 32: at 125 kbps a request for 320 becomes 128,
    // while a request for 96 stays.
    const double rounded = std::ceil(sourceKbps / 32) * 32;
    // A source of 32 kbps or less may still take up to 64, leaving room for the loss of a second
    // encoding.
    if (rounded == 32)
        return std::min(kbps, 64);
    return rounded < kbps ? int(rounded) : kbps;
}

} // namespace Tamble
