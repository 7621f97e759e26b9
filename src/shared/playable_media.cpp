/*
 * Answers whether a file type can serve as an audio or video source. A type has to pass two tests:
 * conformance to an entry of a fixed list, then membership of the audio-visual identifiers,
 * directly or through a parent. The one-argument overload feeds the second test with the set
 * gathered from the type registry.
 */
#include "shared/playable_media.h"

namespace Tamble {

const QSet<QString> &audiovisualTypeIdentifiers()
{
    // The lambda runs on the first call only, so a type registered afterwards does not enter the
    // set.
    static const QSet<QString> identifiers = [] {
        QSet<QString> out;
        const UTType audiovisual = UTType::audiovisualContent();
        for (const QString &identifier : UTType::knownIdentifiers()) {
            const auto type = UTType::fromIdentifier(identifier);
            // Abstract parents (public.movie, public.audio) name no file format of their own.
            if (type && type->conforms(audiovisual) && !type->filenameExtensions().isEmpty())
                out.insert(identifier);
        }
        return out;
    }();
    return identifiers;
}

bool isPlayableMedia(const UTType &type, const QSet<QString> &audiovisualIdentifiers)
{
    static const char *const accepted[] = {
        // movies
        "com.apple.quicktime-movie", "public.mpeg-4", "com.apple.m4v-video", "public.3gpp", "public.3gpp2",
        "public.mpeg", "public.mpeg-2-transport-stream", "public.avchd-mpeg-2-transport-stream",
        // audio
        "com.apple.m4a-audio", "public.mpeg-4-audio", "public.mp3", "public.aac-audio",
        "com.microsoft.waveform-audio", "public.aiff-audio", "public.aifc-audio", "org.xiph.flac",
        "com.apple.coreaudio-format", "org.xiph.ogg-audio",
    };
    bool listed = false;
    for (const char *identifier : accepted) {
        const auto candidate = UTType::fromIdentifier(QString::fromLatin1(identifier));
        if (candidate && type.conforms(*candidate)) {
            listed = true;
            break;
        }
    }
    if (!listed)
        return false;
    if (audiovisualIdentifiers.contains(type.identifier()))
        return true;
    // A type that is not in the set itself, for instance because it has no filename extension,
    // still passes when it conforms to a member.
    for (const QString &identifier : audiovisualIdentifiers) {
        const auto audiovisual = UTType::fromIdentifier(identifier);
        if (audiovisual && type.conforms(*audiovisual))
            return true;
    }
    return false;
}

bool isPlayableMedia(const UTType &type)
{
    return isPlayableMedia(type, audiovisualTypeIdentifiers());
}

} // namespace Tamble
