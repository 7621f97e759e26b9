#pragma once

#include <QLatin1StringView>
#include <QStringView>

#include <initializer_list>

// The small sets of type identifiers and four-character codes that several media decisions test.
namespace Tamble::MediaVocabulary {

inline bool isOneOf(QStringView value, std::initializer_list<const char *> candidates)
{
    for (const char *candidate : candidates) {
        if (value == QLatin1StringView(candidate))
            return true;
    }
    return false;
}

// Containers a video is written into.
inline bool isVideoContainer(QStringView identifier)
{
    return isOneOf(identifier, {"public.mpeg-4", "com.apple.quicktime-movie", "com.apple.m4v-video"});
}

// Containers of sound alone.
inline bool isAudioContainer(QStringView identifier)
{
    return isOneOf(identifier, {"com.apple.m4a-audio", "com.microsoft.waveform-audio", "public.aiff-audio",
                                "com.apple.coreaudio-format", "org.xiph.flac"});
}

// Containers whose sound is uncompressed PCM.
inline bool isPCMContainer(QStringView identifier)
{
    return isOneOf(identifier, {"com.microsoft.waveform-audio", "public.aiff-audio", "com.apple.coreaudio-format"});
}

inline bool isProResCodec(QStringView code)
{
    return isOneOf(code, {"apco", "apcs", "apcn", "apch", "ap4h", "ap4x"});
}

inline bool isHEVCFamilyCodec(QStringView code)
{
    return isOneOf(code, {"hvc1", "hev1", "muxa"});
}

} // namespace Tamble::MediaVocabulary
