/*
 * Checks how clip facts, a recipe, a source type and a resize outcome resolve to either a plan or
 * a reason for refusal. Small builders make a plain clip and a plain recipe, and the tests change
 * just the fields a rule depends on. Tables of cases pair such inputs with the whole expected
 * resolution, and a shared checker compares them and prints both sides in words on a mismatch. The
 * tables follow the target: video containers, audio containers, then images. Separate tests cover
 * default settings, the limit on sound bitrate and the language of the notes.
 */
#include "pipelines/media/video_plan.h"
#include "platform/localization.h"
#include "recipes/image_formats.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tamble;
using Outcome = ResizePlan::Outcome;
using Resolution = VideoPlan::Resolution;
using TF = MediaFacts::TransferFunction;

namespace {

const QString kMP4 = QStringLiteral("public.mpeg-4");
const QString kMOV = QStringLiteral("com.apple.quicktime-movie");
const QString kM4A = QStringLiteral("com.apple.m4a-audio");
const QString kWAV = QStringLiteral("com.microsoft.waveform-audio");
const QString kGIF = QStringLiteral("com.compuserve.gif");
const QString kPNG = QStringLiteral("public.png");

// Codecs are four-character codes, so "aac " needs its trailing space. The rate is in bit/s, while
// plans and recipes count in kbit/s: 128000 here is 128 there.
MediaFacts::AudioTrack sound(const char *codec, double dataRate)
{
    return {QString::fromLatin1(codec), 2, 48000, dataRate, 16, QByteArray("stereo")};
}

// The byte-budget cases depend on these defaults: 10 s at 4 000 000 bit/s of video and 128 000
// bit/s of sound make 4 128 000 x 10 / 8 = 5 160 000 bytes. Changing the duration or either rate
// moves the border between copying and re-encoding.
MediaFacts video(const char *codec, double width, double height, float fps = 30, TF transfer = TF::sdr)
{
    MediaFacts facts;
    facts.durationSeconds = 10;
    facts.encodedSize = {width, height};
    facts.displaySize = {width, height};
    facts.nominalFrameRate = fps;
    facts.videoDataRate = 4'000'000;
    facts.videoCodec = QString::fromLatin1(codec);
    facts.transferFunction = transfer;
    facts.audioTracks = {sound("aac ", 128000)};
    facts.videoTrackCount = 1;
    return facts;
}

// A phone's portrait clip: stored 1920 × 1080, shown turned a quarter.
MediaFacts portrait(const char *codec, TF transfer)
{
    MediaFacts facts = video(codec, 1920, 1080, 30, transfer);
    facts.displaySize = {1080, 1920};
    // Has to agree with the swapped display size above, and with the transform that the container
    // test expects to find again in a scaled plan.
    facts.preferredTransform = {0, 1, -1, 0, 1080, 0};
    return facts;
}

// No video codec or frame size is set, which is what makes the resolver see a clip without a
// picture. The default of 100 s makes budgets easy to convert: 1 000 000 bytes are 80 kbit/s.
MediaFacts audioOnly(const char *codec, double dataRate, double seconds = 100)
{
    MediaFacts facts;
    facts.durationSeconds = seconds;
    facts.audioTracks = {sound(codec, dataRate)};
    return facts;
}

// The neutral starting point: manual quality sets no byte budget, colour is kept, and neither
// video nor audio settings are present. A test that needs one of these has to set it itself.
ConvertRecipe recipe(const QString &output)
{
    ConvertRecipe r;
    r.appliesTo = {InputKind::video, InputKind::audio};
    r.output = ConvertRecipe::Output::type(output);
    r.quality = ConvertRecipe::Quality::manual(80);
    r.color = ConvertRecipe::ColorPolicy::keep;
    return r;
}

// Without an argument the settings exist but name no codec, which differs from a recipe that has
// no video settings at all.
VideoProfile profile(std::optional<QString> codec = std::nullopt)
{
    VideoProfile p;
    p.codec = std::move(codec);
    return p;
}

// The defaults describe a plain re-encode, so a row spells out tone mapping, a transform or a
// frame rate cap just where it expects one.
VideoPlan::Video reencoded(const char *codec, int width, int height, bool toneMap = false,
                           AffineTransform transform = {}, std::optional<int> cap = std::nullopt)
{
    return {QString::fromLatin1(codec), width, height, cap, toneMap, transform};
}

Resolution plan(VideoPlan::Mode mode, VideoPlan::Audio audio, const QString &container, QStringList dropped = {})
{
    return Resolution::plan({std::move(mode), std::move(audio), container, std::move(dropped)});
}

const UTType kMP4Type = Tamble::Testing::knownType("public.mpeg-4");

// One table row. The source type comes last and has a default, so rows can leave it out; it
// matters to the recipe that keeps the source's format.
struct Case
{
    const char *what;
    MediaFacts facts;
    ConvertRecipe recipe;
    Outcome resize;
    Resolution expected;
    UTType sourceType = kMP4Type;
};

// Text for failure messages only. It prints the variants as index numbers and leaves out part of
// the transform, so two resolutions can read alike here and still compare unequal.
std::string describe(const Resolution &resolution)
{
    // A refusal has no plan to read, so it must be handled before the plan is dereferenced below.
    if (const SkipReason *reason = resolution.refusal())
        return "refused " + reason->stableString().toStdString();
    const VideoPlan &p = *resolution.planned();
    std::string text = "mode " + std::to_string(p.mode.value.index());
    if (const auto *v = p.mode.reencoded())
        text += " " + v->codec.toStdString() + " " + std::to_string(v->width) + "x" + std::to_string(v->height)
            + (v->toneMapToSDR ? " tonemap" : "") + (v->frameRateCap ? " cap " + std::to_string(*v->frameRateCap) : "")
            + " t(" + std::to_string(v->transform.a) + "," + std::to_string(v->transform.b) + ","
            + std::to_string(v->transform.tx) + ")";
    if (const auto *g = std::get_if<VideoPlan::Mode::AnimatedGIF>(&p.mode.value))
        text += " gif " + std::to_string(g->gif.width) + " " + std::to_string(g->gif.framesPerSecond) + " "
            + std::to_string(g->gif.maximumSeconds);
    if (const auto *f = std::get_if<VideoPlan::Mode::PosterFrame>(&p.mode.value))
        text += " at " + std::to_string(f->seconds);
    text += " audio " + std::to_string(p.audio.value.index());
    if (const auto *a = std::get_if<VideoPlan::Audio::Reencode>(&p.audio.value))
        text += " " + std::to_string(a->bitrateKbps);
    text += " in " + p.container.toStdString() + " notes " + p.dropped.join(u'|').toStdString();
    return text;
}

void check(const Case &c)
{
    // The resolver takes the source type before the resize outcome, the reverse of their order in
    // a table row.
    const Resolution got = VideoPlan::resolve(c.facts, c.recipe, c.sourceType, c.resize);
    // A non-fatal check, so one wrong row does not hide the rows after it.
    EXPECT_EQ(got, c.expected) << c.what << "\n  got      " << describe(got) << "\n  expected "
                               << describe(c.expected);
}

} // namespace

TEST(VideoPlan, VideoContainerRules)
{
    // Notes are compared as finished text, so they are looked up here in the language that is also
    // current when the rows are resolved.
    const QString unreadableNote = localized("note.track.unreadable_sound");
    const QString alphaNote = localized("note.track.alpha");
    const auto keep = VideoPlan::Audio::passthrough();
    // The turn that the portrait clip carries. A scaled HDR copy keeps the stored orientation, 960
    // x 540, and passes this transform on. A tone-mapped one is expected upright at 1080 x 1920
    // with the default transform, because the turn is already in the picture.
    const AffineTransform turned{0, 1, -1, 0, 1080, 0};

    ConvertRecipe srgb = recipe(kMP4);
    srgb.color = ConvertRecipe::ColorPolicy::srgb;
    ConvertRecipe namesAVC = recipe(kMP4);
    namesAVC.video = profile(QStringLiteral("avc1"));
    ConvertRecipe namesHEVC = recipe(kMP4);
    namesHEVC.video = profile(QStringLiteral("hvc1"));
    ConvertRecipe emptyCodec = recipe(kMP4);
    // An optional that holds an empty string, not an unset one. The row expects it to count as no
    // codec, so the H.264 source is still copied.
    emptyCodec.video = profile(QString());
    // ProRes at 4 Mbit/s video and 128 kbit/s sound for 10 s: 5.16 MB.
    ConvertRecipe movUnder = recipe(kMOV);
    // Below the clip's 5 160 000 bytes, so copying is ruled out. The codec then depends on the
    // source: ProRes becomes H.264, HDR ProRes becomes HEVC, and HEVC stays HEVC.
    movUnder.quality = ConvertRecipe::Quality::targetBytes(5'000'000);
    ConvertRecipe movOver = recipe(kMOV);
    // Exactly the size of the clip: a copy that just meets the budget still counts as within it.
    movOver.quality = ConvertRecipe::Quality::targetBytes(5'160'000);
    ConvertRecipe capped = recipe(kMP4);
    capped.video = profile();
    // The cap has some tolerance: 29.97 and 30.5 fps are copied, while 60 fps forces a re-encode
    // even though the codec fits the container.
    capped.video->frameRateCap = 30;
    ConvertRecipe dropSound = recipe(kMP4);
    dropSound.video = profile();
    dropSound.video->audio = VideoProfile::AudioMode::drop;
    ConvertRecipe reencodeSound = recipe(kMP4);
    reencodeSound.video = profile();
    reencodeSound.video->audio = VideoProfile::AudioMode::reencode;
    // The 256 kbit/s is a request, not a promise. With a 96 000 bit/s source the plan asks for 96,
    // and a silent clip drops sound altogether.
    reencodeSound.video->audioBitrateKbps = 256;
    ConvertRecipe keepFormat = recipe(kMP4);
    // The container now comes from the row's source type and not from the recipe: that row passes
    // a QuickTime type and expects a QuickTime plan.
    keepFormat.output = ConvertRecipe::Output::keepSource();
    ConvertRecipe toMOV = recipe(kMOV);
    toMOV.video = profile();
    // Copied from a recipe that already has video settings, since assigning the codec through an
    // empty optional would be undefined behaviour.
    ConvertRecipe toMOVasAVC = toMOV;
    toMOVasAVC.video->codec = QStringLiteral("avc1");
    ConvertRecipe toMOVasProRes4444 = toMOV;
    toMOVasProRes4444.video->codec = QStringLiteral("ap4h");

    MediaFacts silent = video("avc1", 1920, 1080);
    silent.audioTracks.clear();
    MediaFacts unreadableSound = video("avc1", 1920, 1080);
    // One readable track remains beside the unreadable one, so sound is kept and the loss is
    // noted.
    unreadableSound.unreadableSoundTracks = 1;
    MediaFacts unreadableOnly = unreadableSound;
    // Only the count of unreadable tracks is left: sound is dropped, but the note stays because
    // the source did have some.
    unreadableOnly.audioTracks.clear();
    // Both sides go down to even numbers: 1921 x 1081 gives 1920 x 1080. With a bound of 641 the
    // height is 1081 x 641 / 1921, about 360.7, and the frame becomes 640 x 360.
    MediaFacts odd = video("avc1", 1921, 1081);
    // Sides of 1 and 0 would round down to nothing, so both are raised to 2.
    MediaFacts tiny = video("avc1", 1, 0);
    // Paired with the small budget to show that leaving ProRes does not cost the HDR: HEVC is
    // chosen and no tone mapping is expected.
    MediaFacts proresHDR = video("apcn", 1920, 1080, 30, TF::pq);
    MediaFacts noCodec = video("avc1", 640, 360);
    // The frame size and the sound stay, which shows that the missing codec alone leads to the
    // refusal.
    noCodec.videoCodec.reset();
    MediaFacts lowRateSound = video("avc1", 1920, 1080);
    lowRateSound.audioTracks = {sound("aac ", 96000)};

    // Two patterns help when adding rows. Any long-edge bound forces a re-encode, even one of 0 or
    // one above the frame size, whereas a scale factor that does not apply still allows a copy.
    // Alpha is noted as lost when the target codec cannot hold it, so ProRes 4444 kept as itself
    // and HEVC with alpha to HEVC carry no note. If both notes apply, the one about sound comes
    // first, and the order counts in the comparison.
    const Case cases[] = {
        {"H.264 into MP4 as it is", video("avc1", 1920, 1080), recipe(kMP4), Outcome::unchanged(),
         plan(VideoPlan::Mode::passthrough(), keep, kMP4)},
        {"a scale factor that does not apply changes nothing", video("avc1", 1920, 1080), recipe(kMP4),
         Outcome::scaleNotApplicable(), plan(VideoPlan::Mode::passthrough(), keep, kMP4)},
        {"H.264 with a long-edge bound", video("avc1", 1920, 1080), recipe(kMP4), Outcome::longEdge(640),
         plan(VideoPlan::Mode::reencode(reencoded("avc1", 640, 360)), keep, kMP4)},
        {"an empty codec names none", video("avc1", 1920, 1080), emptyCodec, Outcome::unchanged(),
         plan(VideoPlan::Mode::passthrough(), keep, kMP4)},
        {"the source's format by default", video("avc1", 1920, 1080), keepFormat, Outcome::unchanged(),
         plan(VideoPlan::Mode::passthrough(), keep, kMOV), Tamble::Testing::knownType("com.apple.quicktime-movie")},
        {"a named codec always re-encodes", video("avc1", 1920, 1080), namesAVC, Outcome::unchanged(),
         plan(VideoPlan::Mode::reencode(reencoded("avc1", 1920, 1080)), keep, kMP4)},
        {"HLG HEVC to sRGB is tone-mapped upright", portrait("hvc1", TF::hlg),
         [&] { ConvertRecipe r = srgb; return r; }(), Outcome::unchanged(),
         plan(VideoPlan::Mode::reencode(reencoded("hvc1", 1080, 1920, true)), keep, kMP4)},
        {"HLG HEVC keeping its colour is copied", portrait("hvc1", TF::hlg), recipe(kMP4), Outcome::unchanged(),
         plan(VideoPlan::Mode::passthrough(), keep, kMP4)},
        {"HLG HEVC keeping its colour, scaled, stays HDR", portrait("hvc1", TF::hlg), recipe(kMP4),
         Outcome::longEdge(960), plan(VideoPlan::Mode::reencode(reencoded("hvc1", 960, 540, false, turned)), keep, kMP4)},
        {"HDR to H.264 is tone-mapped", portrait("hvc1", TF::pq), namesAVC, Outcome::unchanged(),
         plan(VideoPlan::Mode::reencode(reencoded("avc1", 1080, 1920, true)), keep, kMP4)},
        {"HDR with an empty codec into a container that refuses it gets HEVC", video("vp09", 1280, 720, 30, TF::hlg),
         recipe(kMP4), Outcome::unchanged(), plan(VideoPlan::Mode::reencode(reencoded("hvc1", 1280, 720)), keep, kMP4)},
        {"SDR into a container that refuses it gets H.264", video("vp09", 1280, 720), recipe(kMP4),
         Outcome::unchanged(), plan(VideoPlan::Mode::reencode(reencoded("avc1", 1280, 720)), keep, kMP4)},
        {"ProRes over its byte budget becomes H.264", video("apcn", 1920, 1080), movUnder, Outcome::unchanged(),
         plan(VideoPlan::Mode::reencode(reencoded("avc1", 1920, 1080)), keep, kMOV)},
        {"HDR ProRes over its byte budget becomes HEVC", proresHDR, movUnder, Outcome::unchanged(),
         plan(VideoPlan::Mode::reencode(reencoded("hvc1", 1920, 1080)), keep, kMOV)},
        {"ProRes within its byte budget is copied", video("apcn", 1920, 1080), movOver, Outcome::unchanged(),
         plan(VideoPlan::Mode::passthrough(), keep, kMOV)},
        {"HEVC over its byte budget stays HEVC", video("hvc1", 1920, 1080), movUnder, Outcome::unchanged(),
         plan(VideoPlan::Mode::reencode(reencoded("hvc1", 1920, 1080)), keep, kMOV)},
        {"29.97 fps under a cap of 30 is not capped", video("avc1", 1920, 1080, 29.97f), capped,
         Outcome::unchanged(), plan(VideoPlan::Mode::passthrough(), keep, kMP4)},
        {"30.5 fps under a cap of 30 is not capped", video("avc1", 1920, 1080, 30.5f), capped, Outcome::unchanged(),
         plan(VideoPlan::Mode::passthrough(), keep, kMP4)},
        {"60 fps under a cap of 30 is capped", video("avc1", 1920, 1080, 60), capped, Outcome::unchanged(),
         plan(VideoPlan::Mode::reencode(reencoded("avc1", 1920, 1080, false, {}, 30)), keep, kMP4)},
        {"odd sizes round down to even", odd, namesAVC, Outcome::unchanged(),
         plan(VideoPlan::Mode::reencode(reencoded("avc1", 1920, 1080)), keep, kMP4)},
        {"a bound scales the longer side", odd, recipe(kMP4), Outcome::longEdge(641),
         plan(VideoPlan::Mode::reencode(reencoded("avc1", 640, 360)), keep, kMP4)},
        {"a bound above the size keeps it", video("avc1", 640, 360), recipe(kMP4), Outcome::longEdge(1000),
         plan(VideoPlan::Mode::reencode(reencoded("avc1", 640, 360)), keep, kMP4)},
        {"a bound of 0 does not scale", video("avc1", 640, 360), recipe(kMP4), Outcome::longEdge(0),
         plan(VideoPlan::Mode::reencode(reencoded("avc1", 640, 360)), keep, kMP4)},
        {"sides are at least 2", tiny, namesAVC, Outcome::unchanged(),
         plan(VideoPlan::Mode::reencode(reencoded("avc1", 2, 2)), keep, kMP4)},
        {"ProRes 4444 to H.264 loses its alpha", video("ap4h", 1920, 1080), toMOVasAVC, Outcome::unchanged(),
         plan(VideoPlan::Mode::reencode(reencoded("avc1", 1920, 1080)), keep, kMOV, {alphaNote})},
        {"ProRes 4444 re-encoded as itself keeps it", video("ap4h", 1920, 1080), toMOVasProRes4444,
         Outcome::longEdge(960), plan(VideoPlan::Mode::reencode(reencoded("ap4h", 960, 540)), keep, kMOV)},
        {"ProRes 4444 XQ into MP4 loses its alpha", video("ap4x", 1920, 1080), recipe(kMP4), Outcome::unchanged(),
         plan(VideoPlan::Mode::reencode(reencoded("avc1", 1920, 1080)), keep, kMP4, {alphaNote})},
        {"HEVC with alpha to HEVC keeps it", video("muxa", 1920, 1080), namesHEVC, Outcome::unchanged(),
         plan(VideoPlan::Mode::reencode(reencoded("hvc1", 1920, 1080)), keep, kMP4)},
        {"an unreadable sound track is noted", unreadableSound, recipe(kMP4), Outcome::unchanged(),
         plan(VideoPlan::Mode::passthrough(), keep, kMP4, {unreadableNote})},
        {"but not when sound is dropped", unreadableSound, dropSound, Outcome::unchanged(),
         plan(VideoPlan::Mode::passthrough(), VideoPlan::Audio::drop(), kMP4)},
        {"noted before the alpha note", [&] { MediaFacts f = video("ap4h", 1920, 1080); f.unreadableSoundTracks = 2; return f; }(),
         toMOVasAVC, Outcome::unchanged(),
         plan(VideoPlan::Mode::reencode(reencoded("avc1", 1920, 1080)), keep, kMOV, {unreadableNote, alphaNote})},
        {"only unreadable sound: nothing to keep, still noted", unreadableOnly, recipe(kMP4), Outcome::unchanged(),
         plan(VideoPlan::Mode::passthrough(), VideoPlan::Audio::drop(), kMP4, {unreadableNote})},
        {"a silent clip drops sound", silent, reencodeSound, Outcome::unchanged(),
         plan(VideoPlan::Mode::passthrough(), VideoPlan::Audio::drop(), kMP4)},
        {"re-encoded sound is capped at the source's rate", lowRateSound, reencodeSound, Outcome::unchanged(),
         plan(VideoPlan::Mode::passthrough(), VideoPlan::Audio::reencode(96), kMP4)},
        {"no video codec into a video container", noCodec, recipe(kMP4), Outcome::unchanged(),
         Resolution::refused(SkipReason::noVideoTrack())},
        {"sound only into MP4", audioOnly("aac ", 128000), recipe(kMP4), Outcome::unchanged(),
         Resolution::refused(SkipReason::noVideoTrack())},
        // The HEVC encoder takes no picture under 16 pixels a side; H.264 does.
        {"an HEVC picture 8 pixels high is too small", video("avc1", 32, 8), namesHEVC, Outcome::unchanged(),
         Resolution::refused(SkipReason::pictureTooSmall(QStringLiteral("32×8")))},
        {"an HEVC picture 16 pixels a side is not", video("avc1", 16, 16), namesHEVC, Outcome::unchanged(),
         plan(VideoPlan::Mode::reencode(reencoded("hvc1", 16, 16)), keep, kMP4)},
        {"an H.264 picture 8 pixels high is not", video("avc1", 32, 8), namesAVC, Outcome::unchanged(),
         plan(VideoPlan::Mode::reencode(reencoded("avc1", 32, 8)), keep, kMP4)},
    };
    for (const Case &c : cases)
        check(c);
}

TEST(VideoPlan, TheRecipeWithoutVideoSettingsKeepsSoundAt128)
{
    ConvertRecipe withDefaults = recipe(kMP4);
    withDefaults.video = profile();
    // The bound makes both recipes re-encode the picture, so the comparison covers a full video
    // plan and not just a copy. The two sides differ only in whether the video settings are absent
    // or left at their defaults.
    const Resolution a = VideoPlan::resolve(video("avc1", 1920, 1080), recipe(kMP4), kMP4Type, Outcome::longEdge(960));
    const Resolution b = VideoPlan::resolve(video("avc1", 1920, 1080), withDefaults, kMP4Type, Outcome::longEdge(960));
    EXPECT_EQ(a, b);
}

TEST(VideoPlan, AudioContainerRules)
{
    ConvertRecipe m4a = recipe(kM4A);
    ConvertRecipe wav = recipe(kWAV);
    ConvertRecipe namedCodec = recipe(kM4A);
    // Naming a codec forces a re-encode even when the source already uses it, as with video. The
    // source rate of 0 in that row sets no limit, so the full 128 kbit/s remains.
    namedCodec.audio = AudioProfile{QStringLiteral("aac "), 128, std::nullopt, std::nullopt};
    ConvertRecipe at256 = recipe(kM4A);
    // A bitrate without a codec is no reason to re-encode: the 200 kbit/s AAC track fits M4A and
    // is copied although 256 is named.
    at256.audio = AudioProfile{std::nullopt, 256, std::nullopt, std::nullopt};
    // 1 000 000 bytes for 100 s: 76 kbit/s.
    ConvertRecipe budget = recipe(kM4A);
    // 1 000 000 x 8 / 100 s is 80 kbit/s, and 95 % of that is the expected 76. The source needs
    // 128 000 x 100 / 8 = 1 600 000 bytes, so it cannot be copied.
    budget.quality = ConvertRecipe::Quality::targetBytes(1'000'000);
    ConvertRecipe tinyBudget = recipe(kM4A);
    // Comes to 24 kbit/s, below the lowest rate of 32, so the result may exceed the budget. The
    // same recipe with a clip of 0 s copies the sound, as no rate can be worked out without a
    // duration.
    tinyBudget.quality = ConvertRecipe::Quality::targetBytes(300'000);
    ConvertRecipe generousBudget = recipe(kM4A);
    // Allows 160 kbit/s, more than the source's 128, so the track is copied.
    generousBudget.quality = ConvertRecipe::Quality::targetBytes(2'000'000);

    MediaFacts silent = video("avc1", 1920, 1080);
    silent.audioTracks.clear();
    const auto audioPlan = [](VideoPlan::Audio audio, const QString &container) {
        return plan(VideoPlan::Mode::audioOnly(), std::move(audio), container);
    };
    // Where MP3 or WAV forces a re-encode without a named bitrate, 192 kbit/s is the default. A
    // source rate of 0 means unknown and leaves it at 192; a known 128 000 bit/s brings it down to
    // 128.
    const Case cases[] = {
        {"AAC into M4A is copied", audioOnly("aac ", 128000), m4a, Outcome::unchanged(),
         audioPlan(VideoPlan::Audio::passthrough(), kM4A)},
        {"AAC of a video into M4A is copied", video("avc1", 1920, 1080), m4a, Outcome::unchanged(),
         audioPlan(VideoPlan::Audio::passthrough(), kM4A)},
        {"MP3 into M4A is re-encoded at 192", audioOnly(".mp3", 0), m4a, Outcome::unchanged(),
         audioPlan(VideoPlan::Audio::reencode(192), kM4A)},
        {"192 is capped by the source's rate", audioOnly(".mp3", 128000), m4a, Outcome::unchanged(),
         audioPlan(VideoPlan::Audio::reencode(128), kM4A)},
        {"AAC into WAV is re-encoded", audioOnly("aac ", 0), wav, Outcome::unchanged(),
         audioPlan(VideoPlan::Audio::reencode(192), kWAV)},
        {"a named codec re-encodes AAC", audioOnly("aac ", 0), namedCodec, Outcome::unchanged(),
         audioPlan(VideoPlan::Audio::reencode(128), kM4A)},
        {"the recipe's bitrate, capped", audioOnly("aac ", 200000), at256, Outcome::unchanged(),
         audioPlan(VideoPlan::Audio::passthrough(), kM4A)},
        {"over a byte budget: re-encoded within it", audioOnly("aac ", 128000), budget, Outcome::unchanged(),
         audioPlan(VideoPlan::Audio::reencode(76), kM4A)},
        {"a budget under 32 kbit/s gives 32", audioOnly("aac ", 128000), tinyBudget, Outcome::unchanged(),
         audioPlan(VideoPlan::Audio::reencode(32), kM4A)},
        {"within the budget: copied", audioOnly("aac ", 128000), generousBudget, Outcome::unchanged(),
         audioPlan(VideoPlan::Audio::passthrough(), kM4A)},
        {"no duration: the budget is not applied", audioOnly("aac ", 128000, 0), tinyBudget, Outcome::unchanged(),
         audioPlan(VideoPlan::Audio::passthrough(), kM4A)},
        {"a silent video into M4A", silent, m4a, Outcome::unchanged(), Resolution::refused(SkipReason::noAudioTrack())},
    };
    for (const Case &c : cases)
        check(c);
    // Called directly, without a source type or resize outcome: the container is passed in and the
    // rule for copying AAC stays the same.
    EXPECT_EQ(VideoPlan::resolveAudioOnly(m4a, audioOnly("aac ", 0), kM4A),
              audioPlan(VideoPlan::Audio::passthrough(), kM4A));
}

TEST(VideoPlan, ImageTargetRules)
{
    // Which image formats can be written depends on the installation, and a missing one would turn
    // the expected plans into refusals. WebP is not asked for here because its row expects it to
    // work regardless.
    if (!writableImageTypeIdentifiers().contains(kGIF) || !writableImageTypeIdentifiers().contains(kPNG))
        GTEST_SKIP() << "GIF or PNG cannot be written here";
    // Has no video settings, so its rows show the defaults: 480 pixels for the longer side, 10
    // frames per second and at most 10 seconds.
    ConvertRecipe gif = recipe(kGIF);
    ConvertRecipe gifSettings = recipe(kGIF);
    gifSettings.video = profile();
    gifSettings.video->gifFramesPerSecond = 15;
    gifSettings.video->gifMaximumSeconds = 4;
    ConvertRecipe png = recipe(kPNG);
    ConvertRecipe webp = recipe(QStringLiteral("org.webmproject.webp"));

    MediaFacts short06 = video("avc1", 1920, 1080);
    // Half a second in would be close to the end of so short a clip, so the middle is taken: 0.6 /
    // 2 = 0.3.
    short06.durationSeconds = 0.6;
    MediaFacts noDuration = video("avc1", 1920, 1080);
    // Every comparison with NaN is false, so a duration check can easily take the wrong branch;
    // the expected still is the usual one at 0.5 s.
    noDuration.durationSeconds = std::nan("");
    const auto still = [](double seconds, const QString &type) {
        return plan(VideoPlan::Mode::posterFrame(seconds), VideoPlan::Audio::drop(), type);
    };
    // Only the width is planned, yet the height can limit it. 1000 x 1300 within 480 gives 1000 x
    // 480 / 1300, about 369.2, and the even 368; the portrait clip gives 1080 x 480 / 1920 = 270.
    // A bound from the recipe replaces the 480: 321 becomes 320, and 0 keeps the full 1920.
    const auto animated = [](int width, int fps, int seconds) {
        return plan(VideoPlan::Mode::animatedGIF({width, fps, seconds}), VideoPlan::Audio::drop(), kGIF);
    };
    const Case cases[] = {
        {"a still half a second in", video("avc1", 1920, 1080), png, Outcome::unchanged(), still(0.5, kPNG)},
        {"the middle of a clip under a second", short06, png, Outcome::unchanged(), still(0.3, kPNG)},
        {"a duration that is not a number", noDuration, png, Outcome::unchanged(), still(0.5, kPNG)},
        {"WebP is always writable", video("avc1", 1920, 1080), webp, Outcome::unchanged(),
         still(0.5, QStringLiteral("org.webmproject.webp"))},
        {"a GIF is 480 wide by default", video("avc1", 1920, 1080), gif, Outcome::unchanged(), animated(480, 10, 10)},
        {"a tall GIF: 1000 × 1300 within 480", video("avc1", 1000, 1300), gif, Outcome::unchanged(),
         animated(368, 10, 10)},
        {"a portrait GIF is bounded by its height", portrait("avc1", TF::sdr), gif, Outcome::unchanged(),
         animated(270, 10, 10)},
        {"the GIF settings and a bound", video("avc1", 1920, 1080), gifSettings, Outcome::longEdge(321),
         animated(320, 15, 4)},
        {"a bound of 0 does not scale a GIF", video("avc1", 1920, 1080), gif, Outcome::longEdge(0),
         animated(1920, 10, 10)},
        {"a small clip is not enlarged", video("avc1", 320, 240), gif, Outcome::unchanged(), animated(320, 10, 10)},
        {"a GIF is at least 2 wide", video("avc1", 1, 1), gif, Outcome::unchanged(), animated(2, 10, 10)},
        {"sound only to a still", audioOnly("aac ", 128000), png, Outcome::unchanged(),
         Resolution::refused(SkipReason::noVideoTrack())},
        {"an unknown type", video("avc1", 1920, 1080), recipe(QStringLiteral("com.example.nothing")),
         Outcome::unchanged(), Resolution::refused(SkipReason::unsupportedType(QStringLiteral("com.example.nothing")))},
        {"a known type that is no writable image", video("avc1", 1920, 1080), recipe(QStringLiteral("public.plain-text")),
         Outcome::unchanged(), Resolution::refused(SkipReason::unsupportedType(QStringLiteral("public.plain-text")))},
    };
    for (const Case &c : cases)
        check(c);
}

TEST(VideoPlan, SoundBitrateLimit)
{
    struct Row { int requested; std::optional<double> sourceRate; int expected; };
    // The source's rate is taken up to a step and held at 64 or more: 96 stays 96, 130 becomes
    // 160, 20 and 32 become 64. The result never exceeds the request, so 48 stays 48. A rate that
    // is zero, negative or absent sets no limit, and 1e12, too large for a 32-bit integer, must
    // not upset the comparison.
    const Row rows[] = {
        {256, 96000, 96},   {256, 20000, 64},  {48, 20000, 48},    {256, 32000, 64},  {256, 32001, 64},
        {128, 130000, 128}, {256, 130000, 160}, {256, 0, 256},      {256, -5, 256},    {256, std::nullopt, 256},
        {32, 1e12, 32},
    };
    for (const Row &row : rows) {
        MediaFacts facts;
        // Without a rate the clip has no sound track at all. Otherwise a second track at 1000
        // bit/s is added to prove that the first one alone counts: even when its rate is 0, the
        // second is not used in its place.
        if (row.sourceRate)
            facts.audioTracks = {sound("aac ", *row.sourceRate), sound("aac ", 1000)};
        EXPECT_EQ(VideoPlan::cappedAudioBitrate(row.requested, facts), row.expected)
            << row.requested << " " << row.sourceRate.value_or(-1);
    }
}

// Notes are texts of the language current when the plan is made.
TEST(VideoPlan, NotesFollowTheLanguage)
{
    MediaFacts facts = video("avc1", 1920, 1080);
    facts.unreadableSoundTracks = 1;
    // The language is shared state, so each plan has to be resolved right after its language is
    // installed. Going from German to English also leaves English in place for whatever runs next.
    installUILanguage(QStringLiteral("de"));
    const Resolution german = VideoPlan::resolve(facts, recipe(kMP4), kMP4Type, Outcome::unchanged());
    installUILanguage(QStringLiteral("en"));
    const Resolution english = VideoPlan::resolve(facts, recipe(kMP4), kMP4Type, Outcome::unchanged());
    // Both plans are dereferenced below, so a refusal has to end the test here.
    ASSERT_TRUE(german.planned() && english.planned());
    // Checked after the switch to English: the plan holds the text itself and not a key that is
    // looked up later.
    EXPECT_EQ(german.planned()->dropped, QStringList{QStringLiteral("Nicht lesbare Tonspuren werden weggelassen")});
    EXPECT_EQ(english.planned()->dropped, QStringList{QStringLiteral("Unreadable sound tracks are left out")});
}
