#pragma once

#include "engine/output_placement.h"
#include "pipelines/media/media_facts.h"
#include "pipelines/media/video_plan.h"
#include "pipelines/resize_plan.h"
#include "platform/uniform_type.h"
#include "recipes/convert_recipe.h"
#include "recipes/skip_reason.h"
#include "recipes/source_file.h"

#include <QList>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <variant>

namespace Tamble {

// One planned conversion, complete: the executor needs nothing but the job to make its output.
struct ConversionJob
{
    QUuid id;                    // fresh for every planned job
    QList<SourceFile> sources;   // one, or every source of a merged PDF in order
    InputKind kind = InputKind::image; // the first source's kind; image for a merged PDF
    ConvertRecipe recipe;
    QString presetName;
    PlannedOutput output;
    UTType outputType = UTType::data(); // PDF for a merged PDF; the container of a media plan
    ResizePlan::Outcome resize = ResizePlan::Outcome::unchanged();
    std::optional<double> quality;      // 0.01 ... 1.00, lossy still images under a manual quality
    std::optional<qint64> targetBytes;  // the recipe's byte budget
    std::optional<int> pixelWidth;      // present exactly when pixelHeight is
    std::optional<int> pixelHeight;
    std::optional<qint64> estimatedBytes;
    std::optional<UTType> fellBackFrom; // the type the recipe named but that cannot be written
    std::optional<VideoPlan> videoPlan; // video and audio jobs
    std::optional<MediaFacts> mediaFacts;
    // A still job under a byte budget whose output, if no smaller than its source, would be
    // dropped for the source itself: a shared budget gives it no more than the source's size.
    // Worked out while planning, off the main thread, as it may read the source's header.
    bool heldToSourceSize = false;

    // The job turns a PDF into images.
    bool rendersPDFToImages() const;
    // The kind of media the job writes.
    InputKind outputKind() const;
    // The job writes the same format as its first source.
    bool keepsSourceFormat() const;

    bool operator==(const ConversionJob &) const = default;
};

// A source set aside at planning, with its reason.
struct SkippedSource
{
    SourceFile source;
    SkipReason reason;
    bool operator==(const SkippedSource &) const = default;
};

// What planning one request gives.
struct ConversionPlan
{
    QList<ConversionJob> jobs;
    QList<SkippedSource> skipped;
    bool operator==(const ConversionPlan &) const = default;
};

// What a converted job produced.
struct ConversionResult
{
    // The settled values when a byte budget could not be met.
    struct ShortOfTarget
    {
        int quality = 0;  // percent
        int longEdge = 0; // pixels
        std::optional<int> bitrate; // bits per second, video only
        bool operator==(const ShortOfTarget &) const = default;

        // "Target not reached" with what the output settled on.
        QString localizedText() const;
    };

    QList<QUrl> outputs;
    qint64 sourceBytes = 0;
    qint64 outputBytes = 0;
    QList<QUrl> trashed; // where replaced originals went, inside the Trash
    bool renamed = false;
    QList<QUrl> unusableSources;
    std::optional<ShortOfTarget> shortOfTarget;
    std::optional<SkipReason> note;

    bool operator==(const ConversionResult &) const = default;
};

// How one job of a run ended.
struct ConversionOutcome
{
    struct Converted
    {
        ConversionResult result;
        bool operator==(const Converted &) const = default;
    };
    struct Skipped
    {
        SkipReason reason;
        bool operator==(const Skipped &) const = default;
    };
    std::variant<Converted, Skipped> value;

    static ConversionOutcome converted(ConversionResult result) { return {Converted{std::move(result)}}; }
    static ConversionOutcome skipped(SkipReason reason) { return {Skipped{std::move(reason)}}; }
    const ConversionResult *result() const;
    const SkipReason *skipReason() const;
    bool operator==(const ConversionOutcome &) const = default;
};

} // namespace Tamble
