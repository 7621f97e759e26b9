#pragma once

#include <QFuture>

#include "engine/conversion_job.h"
#include "engine/output_packager.h"
#include "engine/output_placement.h"
#include "engine/size_estimator.h"
#include "pipelines/image/image_probe.h"
#include "pipelines/media/media_facts.h"
#include "recipes/convert_recipe.h"
#include "recipes/skip_reason.h"
#include "recipes/source_file.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

// Decides, before anything is converted, everything one source needs under one target: whether
// the target takes it, the output type, the resize, the output folder and name, whether an earlier
// output of the same recipe is still fresh, where exactly the output goes, the quality or byte
// budget, the planned pixel size and the expected size. Planning only reads the file system.
namespace Tamble::ConversionPlanner {

// The header facts of still images, read once per planning call however many targets ask.
class ImageProbes
{
public:
    std::optional<ResizePlan::ImageProbe> probe(const QUrl &source);
    // Reads the facts of many sources at once, on several threads.
    void prefetch(const QList<QUrl> &sources);

private:
    QMutex m_lock;
    QHash<QUrl, std::optional<ResizePlan::ImageProbe>> m_probes;
};

// The recipe stamps of the outputs packed into the zip archives of each folder planning looks in,
// read once per folder.
class ArchivedOutputs
{
public:
    // When the newest archive of the folder was written that holds an output with this stamp
    // whose source record `fromSource` accepts (an entry of an older archive has none).
    std::optional<QDateTime> packedWith(const QString &folder, const QString &stamp,
                                        const std::function<bool(const std::optional<QString> &)> &fromSource);

private:
    QMutex m_lock;
    QHash<QString, QHash<QString, QList<OutputPackager::ArchivedOutput>>> m_folders;
};

// The context of one planned request.
struct PlanContext
{
    ConvertRecipe recipe;
    QString presetName;
    ResolvedDestination destination = ResolvedDestination::sameFolder();
    JobUnit unit = JobUnit::files();
    // Shared by every request of one planning call, so that no two outputs get one path.
    std::shared_ptr<PathClaims> claims = std::make_shared<PathClaims>();
    bool ignoreFreshness = false; // the user asked to convert again
    QHash<QUrl, MediaFacts> media; // probed facts of the video and audio sources, by standardised URL
    std::shared_ptr<SizeEstimator::Sampler> sampler = std::make_shared<SizeEstimator::Sampler>();
    std::shared_ptr<ImageProbes> probes = std::make_shared<ImageProbes>();
    std::shared_ptr<ArchivedOutputs> archives = std::make_shared<ArchivedOutputs>();

    // The recipe's stamp JSON, encoded once on first need; none when the recipe cannot be encoded.
    const std::optional<QByteArray> &stampJson();

private:
    std::optional<std::optional<QByteArray>> m_stampJson;
};

// A planned job, or the reason the source is planned away.
struct PlanOutcome
{
    std::variant<ConversionJob, SkipReason> value;

    static PlanOutcome job(ConversionJob job) { return {std::move(job)}; }
    static PlanOutcome skip(SkipReason reason) { return {std::move(reason)}; }
    const ConversionJob *plannedJob() const { return std::get_if<ConversionJob>(&value); }
    const SkipReason *skipReason() const { return std::get_if<SkipReason>(&value); }
    bool operator==(const PlanOutcome &) const = default;
};

// Why the recipe does not take the source, or none when it does.
std::optional<SkipReason> admissionRefusal(const SourceFile &source, const ConvertRecipe &recipe);

// Whether a scale factor applies: always to names ending in "@2x" or "@3x", to other images when
// they state at least 144 DPI, never to other videos.
bool scaleApplies(const QString &fileName, InputKind kind, const std::optional<ResizePlan::ImageProbe> &probe);
// The resize decision for a source of this pixel size; a resize never enlarges.
ResizePlan::Outcome resizeDecision(int width, int height, const ConvertRecipe::Resize &resize, bool scaleApplies);
// The probe's pixel size after the decision; none without a probe.
std::optional<ResizePlan::ImageProbe> scaledPixelSize(const std::optional<ResizePlan::ImageProbe> &probe,
                                                      const ResizePlan::Outcome &resize);
// The path extension of an output of `type` made from `source`.
QString fileExtension(const UTType &type, const SourceFile &source);
// Whether an output type carries an encoder quality.
bool isLossyStillType(const UTType &type);

// Where the output goes, from its candidate path; claims the chosen path. `candidateExists`, when
// given, is whether something is at the candidate already, as the caller found a moment before.
PlannedOutput placement(const QString &candidate, const QString &source, const ConvertRecipe &recipe,
                        PathClaims &claims, std::optional<bool> candidateExists = std::nullopt);

// Plans one source of any kind (video and audio go to planMedia()), leaving a still image job's
// expected size to estimateStillSize() once prepareStillSources() has sampled what it chose.
PlanOutcome planSourceWithoutEstimate(const SourceFile &source, qint64 counter, PlanContext &context);
// Plans the sources in order, numbered from 1, with the outcomes planSourceWithoutEstimate() gives
// one after another; a long list's still images are looked at side by side before they are placed.
QList<PlanOutcome> planSourcesWithoutEstimate(const QList<SourceFile> &sources, PlanContext &context);
// Sets the expected size of a still image or PDF job planned by planSourceWithoutEstimate(), from
// the samples prepareStillSources() took.
void estimateStillSize(ConversionJob &job, PlanContext &context);
// Plans one video or audio source with the facts found in the context.
PlanOutcome planMedia(const SourceFile &source, qint64 counter, PlanContext &context);

// The sources of a request chosen to be sampled for its expected sizes; nothing is decoded until
// they are taken.
class ChosenSamples
{
public:
    bool isEmpty() const;
    // Starts sampling them on several threads, each source once however often it is asked; the
    // future ends when every sample is in, or when cancelled, once the samples under way are.
    QFuture<void> take() const;

private:
    friend ChosenSamples chooseStillSamples(const QList<SourceFile> &admitted, PlanContext &context);
    struct Detail;
    std::shared_ptr<Detail> m_detail;
};

// Reads the image headers of a request's admitted sources as far as needed and chooses the
// sources that take the sampling slots (the first of each type of source, then the first others);
// no other source is sampled. Changes no outcome.
ChosenSamples chooseStillSamples(const QList<SourceFile> &admitted, PlanContext &context);

// Chooses the samples and starts taking them, then reads the headers of the rest, so that
// planning the sources one after another finds both ready. The sampling goes on after the return;
// estimates must wait for it, the rest of planning need not.
QFuture<void> prepareStillSources(const QList<SourceFile> &admitted, PlanContext &context);

// A source's URL standardised (dot segments gone), the key of media facts and previews.
QUrl standardizedURL(const QUrl &url);

} // namespace Tamble::ConversionPlanner
