#include "engine/conversion_job.h"

namespace Tamble {
namespace {

bool isOneOf(const QString &identifier, std::initializer_list<const char *> identifiers)
{
    for (const char *candidate : identifiers) {
        if (identifier == QLatin1StringView(candidate))
            return true;
    }
    return false;
}

} // namespace

bool ConversionJob::rendersPDFToImages() const
{
    return kind == InputKind::pdf && !(outputType == UTType::pdf()) && recipe.merge != ConvertRecipe::Merge::allIntoOnePDF;
}

InputKind ConversionJob::outputKind() const
{
    if (recipe.merge == ConvertRecipe::Merge::allIntoOnePDF)
        return InputKind::pdf;
    if (rendersPDFToImages())
        return InputKind::image;
    if (videoPlan) {
        const QString &container = videoPlan->container;
        if (isOneOf(container, {"public.mpeg-4", "com.apple.quicktime-movie", "com.apple.m4v-video"}))
            return InputKind::video;
        if (isOneOf(container, {"com.apple.m4a-audio", "com.microsoft.waveform-audio", "public.aiff-audio",
                                "com.apple.coreaudio-format", "org.xiph.flac"}))
            return InputKind::audio;
        return InputKind::image; // a GIF or a still frame
    }
    return outputType == UTType::pdf() ? InputKind::pdf : kind;
}

bool ConversionJob::keepsSourceFormat() const
{
    if (recipe.merge == ConvertRecipe::Merge::allIntoOnePDF || sources.isEmpty())
        return false;
    const SourceFile &source = sources.constFirst();
    switch (kind) {
    case InputKind::image:
        return outputType == source.type;
    case InputKind::pdf:
        return !rendersPDFToImages();
    case InputKind::video:
    case InputKind::audio: {
        if (!videoPlan || videoPlan->container != source.type.identifier())
            return false;
        if (const auto *reencode = std::get_if<VideoPlan::Mode::Reencode>(&videoPlan->mode.value)) {
            if (!mediaFacts || !mediaFacts->videoCodec)
                return false;
            return *mediaFacts->videoCodec == reencode->video.codec;
        }
        return true;
    }
    }
    return false;
}

const ConversionResult *ConversionOutcome::result() const
{
    const auto *converted = std::get_if<Converted>(&value);
    return converted ? &converted->result : nullptr;
}

const SkipReason *ConversionOutcome::skipReason() const
{
    const auto *skipped = std::get_if<Skipped>(&value);
    return skipped ? &skipped->reason : nullptr;
}

} // namespace Tamble
