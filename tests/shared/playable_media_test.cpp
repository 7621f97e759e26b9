/*
 * Checks which media types count as playable. A type has to pass two tests: it belongs to the
 * types the media side takes, and it is, or conforms to, a type in a set of audio-visual
 * identifiers. The first test uses the default set, the second passes sets of its own to separate
 * the two conditions.
 */
#include "shared/playable_media.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Tamble;

namespace {

// An unknown identifier is reported as a failure, but public.data is returned in its place so that
// the remaining cases of a table still run.
UTType type(const char *identifier)
{
    const auto t = UTType::fromIdentifier(QString::fromLatin1(identifier));
    EXPECT_TRUE(t.has_value()) << identifier;
    return t.value_or(UTType::data());
}

} // namespace

TEST(PlayableMedia, TheListedMovieAndAudioTypesArePlayable)
{
    const std::pair<const char *, bool> cases[] = {
        {"com.apple.quicktime-movie", true}, {"public.mpeg-4", true}, {"com.apple.m4v-video", true},
        {"public.3gpp", true}, {"public.3gpp2", true}, {"public.mpeg", true},
        {"public.mpeg-2-transport-stream", true}, {"public.avchd-mpeg-2-transport-stream", true},
        {"com.apple.m4a-audio", true}, {"public.mp3", true}, {"public.aac-audio", true},
        {"com.microsoft.waveform-audio", true}, {"public.aiff-audio", true}, {"public.aifc-audio", true},
        {"org.xiph.flac", true}, {"com.apple.coreaudio-format", true}, {"org.xiph.ogg-audio", true},
        // audio-visual, but not among the types the media side takes
        {"org.matroska.mkv", false}, {"org.webmproject.webm", false}, {"public.avi", false},
        {"org.xiph.opus", false}, {"com.microsoft.windows-media-wma", false}, {"public.mpeg-2-video", false},
        // abstract or not audio-visual
        {"public.movie", false}, {"public.audio", false}, {"public.jpeg", false}, {"com.adobe.pdf", false},
    };
    // The identifier is streamed into the message because the loop would otherwise not show which
    // row failed.
    for (const auto &[id, playable] : cases)
        EXPECT_EQ(isPlayableMedia(type(id)), playable) << id;
}

TEST(PlayableMedia, TheTypeMustAlsoBeAnAudioVisualType)
{
    const QSet<QString> &audiovisual = audiovisualTypeIdentifiers();
    EXPECT_TRUE(audiovisual.contains(QStringLiteral("public.mpeg-4")));
    EXPECT_TRUE(audiovisual.contains(QStringLiteral("org.xiph.flac")));
    EXPECT_FALSE(audiovisual.contains(QStringLiteral("public.movie"))) << "abstract types are no file format";
    EXPECT_FALSE(audiovisual.contains(QStringLiteral("public.jpeg")));

    // Listed, but absent from the audio-visual list and conforming to none of its types.
    EXPECT_FALSE(isPlayableMedia(Tamble::Testing::knownType("public.mpeg-4"), {"com.apple.quicktime-movie", "public.mp3"}));
    // Conforming to a listed audio-visual type is enough.
    EXPECT_TRUE(isPlayableMedia(Tamble::Testing::knownType("com.apple.m4a-audio"), {"public.mpeg-4-audio"}));
    // The set names only the parent type, so the AVCHD type passes through conformance, not
    // through a match of its own identifier.
    EXPECT_TRUE(isPlayableMedia(type("public.avchd-mpeg-2-transport-stream"), {"public.mpeg-2-transport-stream"}));
    // With an empty set nothing can conform, so even a type that the default set accepts is
    // refused.
    EXPECT_FALSE(isPlayableMedia(Tamble::Testing::knownType("public.mpeg-4"), {}));
}
