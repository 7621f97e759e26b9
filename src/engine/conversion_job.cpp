/*
 * Answers questions about a planned job and its outcome from their stored fields alone, without
 * touching the disk. The format questions build on one another: a merge into one PDF is settled
 * first, then PDF pages rendered as images, then the media plan's container, and last the plain
 * output type.
 */
#include "engine/conversion_job.h"

#include "pipelines/media/media_vocabulary.h"
#include "platform/localization.h"

namespace Tamble {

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
        if (MediaVocabulary::isVideoContainer(container))
            return InputKind::video;
        if (MediaVocabulary::isAudioContainer(container))
            return InputKind::audio;
        return InputKind::image; // a GIF or a still frame
    }
    return outputType == UTType::pdf() ? InputKind::pdf : kind;
}

bool ConversionJob::keepsSourceFormat() const
{
    // Also keeps constFirst() below from being called on an empty list.
    if (recipe.merge == ConvertRecipe::Merge::allIntoOnePDF || sources.isEmpty())
        return false;
    const SourceFile &source = sources.constFirst();
    switch (kind) {
    case InputKind::image:
        return outputType == source.type;
    case InputKind::pdf:
        // Merging is ruled out above, so this holds exactly when the output type is PDF.
        return !rendersPDFToImages();
    case InputKind::video:
    case InputKind::audio: {
        if (!videoPlan || videoPlan->container != source.type.identifier())
            return false;
        if (const auto *reencode = std::get_if<VideoPlan::Mode::Reencode>(&videoPlan->mode.value)) {
            // An unknown source codec counts as a change of format.
            if (!mediaFacts || !mediaFacts->videoCodec)
                return false;
            return *mediaFacts->videoCodec == reencode->video.codec;
        }
        // Without a video re-encode, the matching container alone decides.
        return true;
    }
    }
    return false;
}

// The pointer leads into this outcome's own variant, so it must not outlive the outcome or its
// reassignment.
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

QString ConversionResult::ShortOfTarget::localizedText() const
{
    // Whole kilobits per second, rounded down: 1250999 shows as 1250.
    if (bitrate)
        return localized("main.row.short_of_target_video %lld %lld", qint64(*bitrate / 1000), qint64(longEdge));
    return localized("main.row.short_of_target %lld %lld", qint64(quality), qint64(longEdge));
}

} // namespace Tamble
