#pragma once

#include "pipelines/resize_plan.h"
#include "pipelines/media/media_facts.h"
#include "platform/uniform_type.h"
#include "recipes/convert_recipe.h"
#include "recipes/skip_reason.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace Tamble {

// The parts of a video plan, defined ahead of it so that its tagged unions see complete types.
namespace VideoPlanParts {

struct Video
{
    QString codec; // four-character code to encode with, such as "avc1"
    int width = 2; // even, at least 2
    int height = 2;
    std::optional<int> frameRateCap; // present only when the output must run slower than the source
    bool toneMapToSDR = false;
    AffineTransform transform; // written into the output track

    bool operator==(const Video &) const = default;
};

struct GIF
{
    int width = 0;
    int framesPerSecond = 0;
    int maximumSeconds = 0;

    bool operator==(const GIF &) const = default;
};

struct Mode
{
    struct Reencode
    {
        Video video;
        bool operator==(const Reencode &) const = default;
    };
    struct AnimatedGIF
    {
        GIF gif;
        bool operator==(const AnimatedGIF &) const = default;
    };
    struct PosterFrame
    {
        double seconds;
        bool operator==(const PosterFrame &) const = default;
    };
    struct Passthrough { bool operator==(const Passthrough &) const = default; };
    struct AudioOnly { bool operator==(const AudioOnly &) const = default; };

    std::variant<Reencode, AnimatedGIF, PosterFrame, Passthrough, AudioOnly> value;

    static Mode reencode(Video video) { return {Reencode{std::move(video)}}; }
    static Mode animatedGIF(GIF gif) { return {AnimatedGIF{gif}}; }
    static Mode posterFrame(double seconds) { return {PosterFrame{seconds}}; }
    static Mode passthrough() { return {Passthrough{}}; }
    static Mode audioOnly() { return {AudioOnly{}}; }
    // The re-encode's video, or null for the other modes.
    const Video *reencoded() const
    {
        const auto *reencode = std::get_if<Reencode>(&value);
        return reencode ? &reencode->video : nullptr;
    }
    bool operator==(const Mode &) const = default;
};

// What happens to the first sound track.
struct Audio
{
    struct Reencode
    {
        int bitrateKbps;
        bool operator==(const Reencode &) const = default;
    };
    struct Passthrough { bool operator==(const Passthrough &) const = default; };
    struct Drop { bool operator==(const Drop &) const = default; };

    std::variant<Reencode, Passthrough, Drop> value;

    static Audio reencode(int bitrateKbps) { return {Reencode{bitrateKbps}}; }
    static Audio passthrough() { return {Passthrough{}}; }
    static Audio drop() { return {Drop{}}; }
    bool operator==(const Audio &) const = default;
};

} // namespace VideoPlanParts

// What the video pipeline does with one video or audio source, decided before anything is written.
struct VideoPlan
{
    using Video = VideoPlanParts::Video;
    using GIF = VideoPlanParts::GIF;
    using Mode = VideoPlanParts::Mode;
    using Audio = VideoPlanParts::Audio;

    struct Resolution;

    Mode mode;
    Audio audio;
    QString container;  // type identifier of the output: a video or audio container, or an image type
    QStringList dropped; // localized notes on what the output lacks, in the language of planning time

    bool operator==(const VideoPlan &) const = default;

    // The plan for a source of `sourceType` with `facts` under `recipe`; `resize` is the planner's
    // resize decision against the source's display size. Pure.
    static Resolution resolve(const MediaFacts &facts, const ConvertRecipe &recipe, const UTType &sourceType,
                              const ResizePlan::Outcome &resize);
    // The branch for audio containers.
    static Resolution resolveAudioOnly(const ConvertRecipe &recipe, const MediaFacts &facts, const QString &container);
    // The branch for image types: an animated GIF or a still frame.
    static Resolution resolveImageTarget(const ConvertRecipe &recipe, const MediaFacts &facts, const QString &type,
                                         std::optional<int> longEdge);
    // A sound re-encode never asks for more than the source had, rounded up to a multiple of
    // 32 kbps, nor less than 64 kbps on that account.
    static int cappedAudioBitrate(int kbps, const MediaFacts &facts);
};

// A plan, or the reason the source cannot be planned.
struct VideoPlan::Resolution
{
    std::variant<VideoPlan, SkipReason> value;

    static Resolution plan(VideoPlan plan) { return {std::move(plan)}; }
    static Resolution refused(SkipReason reason) { return {std::move(reason)}; }
    const VideoPlan *planned() const { return std::get_if<VideoPlan>(&value); }
    const SkipReason *refusal() const { return std::get_if<SkipReason>(&value); }
    bool operator==(const Resolution &) const = default;
};

} // namespace Tamble
