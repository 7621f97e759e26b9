#include "engine/conversion_planner.h"

#include "engine/conversion_executor.h"
#include "engine/output_packager.h"
#include "engine/recipe_stamp.h"
#include "pipelines/work_threads.h"
#include "platform/file_name.h"
#include "platform/file_ops.h"
#include "platform/standard_folders.h"
#include "recipes/image_formats.h"
#include "recipes/naming_template.h"
#include "shared/playable_media.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrentMap>

#include <cmath>

#include <sys/stat.h>

namespace Tamble::ConversionPlanner {
namespace {

// A request of this many sources or more has its still sources prepared side by side.
constexpr qsizetype kSideBySideFrom = 64;

// Threads that read headers and prepare still sources side by side, apart from the shared pool
// the size samples take: work queued behind the samples would wait for all of them.
QThreadPool &preparingPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(QThread::idealThreadCount(), 1));
        return p;
    }();
    return *pool;
}

// Threads that take the size samples. Never Qt's shared pool: the window's painting splits its
// large fills across that pool and waits for every piece, so samples there held its frames until
// the last of them was taken.
QThreadPool &samplingPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(QThread::idealThreadCount(), 1));
        return p;
    }();
    return *pool;
}

// Halves away from zero, saturating at the ends of int.
int rounded(double value)
{
    const double r = std::round(value);
    if (!(r > double(std::numeric_limits<int>::min())))
        return r != r ? 0 : std::numeric_limits<int>::min();
    if (r >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(r);
}

int truncatedSide(double value)
{
    if (!(value > 0))
        return 0; // not a number, or nothing known
    return value >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(value);
}

// The output type of a still image or PDF source, and the type it fell back from.
std::pair<UTType, std::optional<UTType>> outputType(const SourceFile &source, const ConvertRecipe &recipe)
{
    const auto written = [&](const UTType &type) {
        // A PDF is rewritten by the PDF pipeline, not by the image encoders, so it never falls back.
        if (source.kind == InputKind::pdf && type == UTType::pdf())
            return FallbackType{type, false};
        return fallbackOutputType(type);
    };
    if (const auto identifier = recipe.output.typeIdentifier()) {
        const auto named = UTType::fromIdentifier(*identifier);
        if (!named)
            return {UTType::jpeg(), std::nullopt};
        const FallbackType fallback = written(*named);
        return {fallback.type, fallback.changed ? std::optional<UTType>(*named) : std::nullopt};
    }
    return {written(source.type).type, std::nullopt};
}

// The candidate output path: the output folder with the rendered name, cut to a length the file
// system takes; why not when the destination names no usable folder or the extension leaves no
// room for a name.
std::expected<QString, SkipReason> candidatePath(const SourceFile &source, qint64 counter, const UTType &type,
                                                 const std::optional<ResizePlan::ImageProbe> &size,
                                                 const QString &extension, const PlanContext &context)
{
    const QString sourcePath = source.url.toLocalFile();
    const auto folder = outputFolder(sourcePath, context.destination, context.unit);
    if (!folder)
        return std::unexpected(SkipReason::destinationUnavailable());
    NamingContext naming;
    naming.sourceName = QFileInfo(sourcePath).fileName();
    naming.sourceDate = source.modifiedAt;
    naming.counter = counter;
    if (size) {
        naming.pixelWidth = size->width;
        naming.pixelHeight = size->height;
    }
    naming.formatName = imageTypeLabel(type);
    naming.presetName = context.presetName;
    const auto name = fittedFileName(NamingTemplate{context.recipe.nameTemplate}.render(naming), QString(), extension);
    if (!name)
        return std::unexpected(SkipReason::nameTooLong());
    return folder->endsWith(u'/') ? *folder + *name : *folder + u'/' + *name;
}

// The folders where a zip recipe's archive of the candidate may lie: the candidate's own folder
// and, for a dropped folder, each folder above it up to the batch's top output folder, where the
// outputs of several subfolders are packed together.
QStringList archiveFolders(const QString &candidate, const PlanContext &context)
{
    QString folder = QFileInfo(candidate).path();
    QStringList folders{folder};
    const auto root = context.unit.folderRoot();
    if (!root)
        return folders;
    const auto top = outputFolder(QDir::cleanPath(*root) + QStringLiteral("/x"), context.destination, context.unit);
    if (!top)
        return folders;
    const QString below = QDir::cleanPath(*top) + u'/';
    while ((folder + u'/').startsWith(below) && folder + u'/' != below) {
        folder = QFileInfo(folder).path();
        folders.append(folder);
    }
    return folders;
}

// Whether an earlier output at one of the candidate paths (or at the unique names a taken
// candidate made it go to) was made from this source by this recipe and is not more than two
// seconds older than the source; or whether the source itself is this recipe's work. A zip
// recipe's earlier output may also be inside one of its archives.
bool hasFreshEarlierOutput(const QStringList &candidates, const SourceFile &source, PlanContext &context)
{
    const QString sourcePath = source.url.toLocalFile();
    const auto &json = context.stampJson();
    // An output handed back as a source, or an original this recipe already replaced.
    if (json) {
        const auto mark = readRecipeMark(sourcePath);
        if (mark && *mark == recipeStamp(*json, std::nullopt))
            return true;
    }
    const std::optional<QString> expected = json ? std::optional(recipeStamp(*json, sourcePath)) : std::nullopt;
    // Read once for each rule an earlier output's record was made by, when one records which file
    // it was made from.
    std::optional<std::optional<QString>> ownRecords[2];
    const auto recordMatches = [&](const std::optional<QString> &recorded) {
        if (!recorded)
            return true; // made by an earlier version: the stamp and the dates decide
        const SourceFingerprint rule = recordFingerprint(*recorded).value_or(SourceFingerprint::edges);
        std::optional<std::optional<QString>> &own = ownRecords[rule == SourceFingerprint::spread ? 1 : 0];
        if (!own)
            own = sourceRecord(sourcePath, rule);
        return *own && sameSourceRecord(*recorded, **own);
    };
    auto isFresh = [&](const QString &candidate, const struct stat &st) {
        if (!source.modifiedAt || !source.modifiedAt->isValid())
            return false;
        if (expected) {
            const auto stamp = readRecipeStamp(candidate);
            if (!stamp || *stamp != *expected)
                return false;
            // Another file of the same name made it.
            if (!recordMatches(readSourceRecord(candidate)))
                return false;
        }
        const double candidateSeconds = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
        const double sourceSeconds = double(source.modifiedAt->toMSecsSinceEpoch()) / 1000.0;
        return candidateSeconds - sourceSeconds >= -2.0;
    };
    for (const QString &candidate : candidates) {
        struct stat st {};
        const bool mine = sameFilePath(candidate, sourcePath); // a source is never its own earlier output
        if (!mine && ::stat(FileName::encode(candidate).constData(), &st) == 0 && isFresh(candidate, st))
            return true;
        // The name was taken (by the source itself or another file) when an earlier run placed its
        // output, which then got the next unique name; those are only recognised by their stamp.
        if (!expected || (!mine && ::lstat(FileName::encode(candidate).constData(), &st) != 0))
            continue;
        for (int n = 2; n <= maxConflictNumber; ++n) {
            const QString suffixed = conflictSuffixedPath(candidate, QString::number(n));
            if (sameFilePath(suffixed, sourcePath))
                continue;
            if (::stat(FileName::encode(suffixed).constData(), &st) != 0)
                break;
            if (isFresh(suffixed, st))
                return true;
        }
    }
    if (expected && context.recipe.packaging == ConvertRecipe::Packaging::zip && !candidates.isEmpty() && source.modifiedAt
        && source.modifiedAt->isValid()) {
        for (const QString &folder : archiveFolders(candidates.first(), context)) {
            const std::optional<QDateTime> packed = context.archives->packedWith(folder, *expected, recordMatches);
            if (packed && packed->isValid() && packed->msecsTo(*source.modifiedAt) <= 2000)
                return true;
        }
    }
    return false;
}

// What planning decides of a still image or PDF source before its name and place.
struct StillDecision
{
    UTType type = UTType::jpeg();
    std::optional<UTType> fellBackFrom;
    ResizePlan::Outcome resize = ResizePlan::Outcome::unchanged();
    std::optional<ResizePlan::ImageProbe> size; // the planned pixel size
    std::optional<double> quality;              // the encoder quality, lossy types only
    std::optional<qint64> targetBytes;
};

StillDecision decideStill(const SourceFile &source, PlanContext &context)
{
    const ConvertRecipe &recipe = context.recipe;
    StillDecision still;
    std::tie(still.type, still.fellBackFrom) = outputType(source, recipe);
    const auto probe = context.probes->probe(source.url);
    const QString fileName = QFileInfo(source.url.toLocalFile()).fileName();
    still.resize = resizeDecision(probe ? probe->width : 0, probe ? probe->height : 0, recipe.resize,
                                  scaleApplies(fileName, source.kind, probe));
    still.size = scaledPixelSize(probe, still.resize);
    if (const auto *manual = std::get_if<ConvertRecipe::Quality::Manual>(&recipe.quality.value)) {
        if (isLossyStillType(still.type))
            still.quality = std::min(std::max(manual->value, 1), 100) / 100.0;
    } else {
        still.targetBytes = std::get<ConvertRecipe::Quality::TargetBytes>(recipe.quality.value).bytes;
    }
    return still;
}

// Where an earlier output of the source may stand: the candidate, and for a PDF turned into pages
// also the folder named like the candidate without its extension.
QStringList freshnessCandidates(const QString &candidate, const SourceFile &source, const UTType &type,
                                const ConvertRecipe &recipe)
{
    QStringList candidates{candidate};
    if (source.kind == InputKind::pdf && !(type == UTType::pdf()) && recipe.merge != ConvertRecipe::Merge::allIntoOnePDF) {
        const QFileInfo file(candidate);
        candidates.append(file.path() + u'/' + deletingPathExtension(file.fileName()));
    }
    return candidates;
}

// The table's figure for the planned output; none for types the table does not know.
std::optional<qint64> tableEstimate(const StillDecision &still)
{
    const int width = still.size ? still.size->width : 0;
    const int height = still.size ? still.size->height : 0;
    if (width < 1 || height < 1 || still.type == UTType::pdf())
        return std::nullopt;
    const auto perMegapixel = SizeEstimator::bytesPerMegapixel(still.type, still.quality);
    if (!perMegapixel)
        return std::nullopt;
    const double bytes = *perMegapixel * double(width) * double(height) / 1000000.0;
    return std::max<qint64>(1, qint64(std::min(std::trunc(bytes), 9.0e18)));
}

// The bytes the source spends on the output's planned pixels.
std::optional<double> ownBytesOf(const SourceFile &source, const StillDecision &still, PlanContext &context)
{
    const auto probe = context.probes->probe(source.url);
    if (!probe || !still.size)
        return std::nullopt;
    return SizeEstimator::ownBytes(source.byteSize, double(probe->width) * probe->height,
                                   double(still.size->width) * still.size->height);
}

// The estimate of a still output from the samples prepareStillSources() took; only the sources
// it chose are sampled.
std::optional<qint64> stillImageEstimate(const SourceFile &source, const StillDecision &still, PlanContext &context)
{
    const std::optional<qint64> table = tableEstimate(still);
    if (still.targetBytes)
        return table ? std::min(*table, *still.targetBytes) : *still.targetBytes;

    // Without any sample (a request that takes none), there is no sample or rate of samples to
    // look up for each of its thousands of files.
    const bool sampled = !context.sampler->hasNoSamples();
    const std::optional<std::optional<qint64>> sample =
        sampled ? context.sampler->sampleOf(source.url.toLocalFile()) : std::nullopt;
    // A sample that failed (the file may well be damaged) says no figure is to be trusted for it:
    // the figure of other files would be a guess dressed up as an estimate.
    if (sample)
        return *sample;
    // Not sampled: the file's own bytes for its planned pixels, at the rate the samples of its
    // type of source came out at, so that every file gets a figure of its own.
    if (const auto rate = sampled ? context.sampler->medianOwnRatio(source.type.identifier()) : std::nullopt) {
        if (const std::optional<double> own = ownBytesOf(source, still, context))
            return std::max<qint64>(1, qint64(std::min(std::trunc(*own * *rate), 9.0e18)));
    }
    if (!table)
        return std::nullopt;
    return qint64(std::min(std::trunc(double(*table) * context.sampler->medianRatio()), 9.0e18));
}

} // namespace

std::optional<QDateTime> ArchivedOutputs::packedWith(const QString &folder, const QString &stamp,
                                                     const std::function<bool(const std::optional<QString> &)> &fromSource)
{
    QList<OutputPackager::ArchivedOutput> entries;
    {
        QMutexLocker locker(&m_lock);
        auto it = m_folders.find(folder);
        if (it == m_folders.end())
            it = m_folders.insert(folder, OutputPackager::archivedStamps(folder));
        entries = it->value(stamp);
    }
    std::optional<QDateTime> newest;
    for (const OutputPackager::ArchivedOutput &entry : std::as_const(entries)) {
        if (fromSource(entry.sourceRecord) && (!newest || entry.written > *newest))
            newest = entry.written;
    }
    return newest;
}

std::optional<ResizePlan::ImageProbe> ImageProbes::probe(const QUrl &source)
{
    {
        QMutexLocker locker(&m_lock);
        const auto it = m_probes.constFind(source);
        if (it != m_probes.cend())
            return *it;
    }
    auto probe = ResizePlan::probeImage(source);
    QMutexLocker locker(&m_lock);
    m_probes.insert(source, probe);
    return probe;
}

void ImageProbes::prefetch(const QList<QUrl> &sources)
{
    QList<QUrl> missing;
    {
        QMutexLocker locker(&m_lock);
        for (const QUrl &source : sources) {
            if (!m_probes.contains(source))
                missing.append(source);
        }
    }
    if (missing.size() < 2) {
        for (const QUrl &source : missing)
            probe(source);
        return;
    }
    QtConcurrent::blockingMap(&preparingPool(), missing, [this](const QUrl &source) { probe(source); });
}

const std::optional<QByteArray> &PlanContext::stampJson()
{
    if (!m_stampJson)
        m_stampJson = recipeStampJson(recipe);
    return *m_stampJson;
}

QUrl standardizedURL(const QUrl &url)
{
    if (!url.isLocalFile())
        return url;
    return QUrl::fromLocalFile(QDir::cleanPath(url.toLocalFile()));
}

std::optional<SkipReason> admissionRefusal(const SourceFile &source, const ConvertRecipe &recipe)
{
    const QString identifier = source.type.identifier();
    if (!recipe.appliesTo.contains(source.kind))
        return SkipReason::unsupportedType(identifier);
    if (!recipe.sourceTypes || recipe.sourceTypes->isEmpty())
        return std::nullopt;
    for (const QString &allowed : *recipe.sourceTypes) {
        const auto type = UTType::fromIdentifier(allowed);
        if (type && source.type.conforms(*type))
            return std::nullopt;
    }
    return SkipReason::notThisPresetsSource(identifier);
}

bool scaleApplies(const QString &fileName, InputKind kind, const std::optional<ResizePlan::ImageProbe> &probe)
{
    const QString base = deletingPathExtension(fileName).toLower();
    if (base.endsWith(u"@2x") || base.endsWith(u"@3x"))
        return true;
    if (kind == InputKind::video)
        return false;
    return probe && probe->dpi && *probe->dpi >= 144;
}

ResizePlan::Outcome resizeDecision(int width, int height, const ConvertRecipe::Resize &resize, bool scaleApplies)
{
    using R = ConvertRecipe::Resize;
    const int longEdge = std::max(width, height);
    if (longEdge < 1)
        return ResizePlan::Outcome::unchanged();
    int target = 0;
    if (const auto *edge = std::get_if<R::LongEdge>(&resize.value)) {
        target = edge->pixels;
    } else if (const auto *fit = std::get_if<R::Fit>(&resize.value)) {
        const double s = std::min(double(fit->width) / width, double(fit->height) / height);
        if (s < 1)
            target = rounded(s * longEdge);
    } else if (const auto *percent = std::get_if<R::Percent>(&resize.value)) {
        if (percent->value >= 1 && percent->value <= 99)
            target = rounded(double(longEdge) * percent->value / 100.0);
    } else if (const auto *scale = std::get_if<R::Scale>(&resize.value)) {
        if (!scaleApplies)
            return ResizePlan::Outcome::scaleNotApplicable();
        if (scale->factor > 0 && scale->factor < 1)
            target = rounded(longEdge * scale->factor);
    }
    if (target < 1 || target >= longEdge)
        return ResizePlan::Outcome::unchanged();
    return ResizePlan::Outcome::longEdge(target);
}

std::optional<ResizePlan::ImageProbe> scaledPixelSize(const std::optional<ResizePlan::ImageProbe> &probe,
                                                      const ResizePlan::Outcome &resize)
{
    if (!probe)
        return std::nullopt;
    const auto *edge = std::get_if<ResizePlan::Outcome::LongEdge>(&resize.value);
    if (!edge)
        return probe;
    const int longEdge = std::max(probe->width, probe->height);
    if (longEdge < 1)
        return std::nullopt;
    const double factor = double(edge->pixels) / longEdge;
    ResizePlan::ImageProbe scaled = *probe;
    scaled.width = std::max(rounded(probe->width * factor), 1);
    scaled.height = std::max(rounded(factor * probe->height), 1);
    return scaled;
}

QString fileExtension(const UTType &type, const SourceFile &source)
{
    if (type == source.type) {
        const QString own = QFileInfo(source.url.toLocalFile()).suffix();
        if (!own.isEmpty())
            return own;
    }
    if (type == UTType::jpeg())
        return QStringLiteral("jpg");
    const QString preferred = type.preferredFilenameExtension();
    return preferred.isEmpty() ? QStringLiteral("dat") : preferred;
}

bool isLossyStillType(const UTType &type)
{
    const QString id = type.identifier();
    return type == UTType::jpeg() || type == UTType::heic() || id == u"public.avif" || id == u"public.heics"
           || id == u"public.jpeg-2000" || id == u"org.webmproject.webp";
}

PlannedOutput placement(const QString &candidate, const QString &source, const ConvertRecipe &recipe,
                        PathClaims &claims, std::optional<bool> candidateExists)
{
    PlannedOutput out;
    const bool keepsBoth = isPastedImage(source) || recipe.packaging == ConvertRecipe::Packaging::zip
                           || recipe.conflict == ConvertRecipe::Conflict::keepBoth;
    if (keepsBoth) {
        out.url = QUrl::fromLocalFile(uniqueOutputURL(candidate, claims, candidateExists));
        out.conflictSuffixed = out.url.toLocalFile() != candidate;
    } else {
        const bool same = sameFilePath(candidate, source);
        if (claims.contains(candidate) || (!same && (candidateExists ? *candidateExists : FileOps::exists(candidate)))) {
            out.url = QUrl::fromLocalFile(uniqueOutputURL(candidate, claims, candidateExists));
            out.conflictSuffixed = true;
            out.trashesSource = !same;
        } else {
            out.url = QUrl::fromLocalFile(candidate);
            out.trashesSource = true;
            out.writesInPlace = same;
        }
    }
    claims.claim(out.url.toLocalFile());
    return out;
}

namespace {

// What planning decides of a still image or PDF source before its place. It reads the source's
// header and looks at the disk, and claims nothing, so that it can be made for many sources side
// by side; the sources are then placed one after another in their order.
struct PreparedStill
{
    StillDecision still;
    std::expected<QString, SkipReason> candidate; // why not, when no output path can be made
    bool fresh = false;                           // an earlier output of this recipe is there already
    bool candidateExists = false;                 // something is at the candidate path already
};

PreparedStill prepareStill(const SourceFile &source, qint64 counter, PlanContext &context)
{
    PreparedStill prepared;
    prepared.still = decideStill(source, context);
    const QString extension = fileExtension(prepared.still.type, source);
    prepared.candidate = candidatePath(source, counter, prepared.still.type, prepared.still.size, extension, context);
    prepared.fresh = prepared.candidate && !context.ignoreFreshness
                     && hasFreshEarlierOutput(freshnessCandidates(*prepared.candidate, source, prepared.still.type,
                                                                  context.recipe),
                                              source, context);
    if (prepared.candidate && !prepared.fresh)
        prepared.candidateExists = FileOps::exists(*prepared.candidate);
    return prepared;
}

PlanOutcome placeStill(const SourceFile &source, const PreparedStill &prepared, PlanContext &context)
{
    if (!prepared.candidate)
        return PlanOutcome::skip(prepared.candidate.error());
    if (prepared.fresh)
        return PlanOutcome::skip(SkipReason::alreadyConverted());

    const ConvertRecipe &recipe = context.recipe;
    const StillDecision &still = prepared.still;
    ConversionJob job;
    job.id = QUuid::createUuid();
    job.sources = {source};
    job.kind = source.kind;
    job.recipe = recipe;
    job.presetName = context.presetName;
    job.output = placement(*prepared.candidate, source.url.toLocalFile(), recipe, *context.claims,
                           prepared.candidateExists);
    job.outputType = still.type;
    job.resize = still.resize;
    job.quality = still.quality;
    job.targetBytes = still.targetBytes;
    if (still.size) {
        job.pixelWidth = still.size->width;
        job.pixelHeight = still.size->height;
    }
    job.fellBackFrom = still.fellBackFrom;
    if (job.targetBytes)
        job.heldToSourceSize = ConversionExecutor::shouldDiscardLargerOutput(job, source);
    return PlanOutcome::job(std::move(job));
}

} // namespace

PlanOutcome planSourceWithoutEstimate(const SourceFile &source, qint64 counter, PlanContext &context)
{
    if (source.kind == InputKind::video || source.kind == InputKind::audio)
        return planMedia(source, counter, context);
    return placeStill(source, prepareStill(source, counter, context), context);
}

QList<PlanOutcome> planSourcesWithoutEstimate(const QList<SourceFile> &sources, PlanContext &context)
{
    const auto isStill = [](const SourceFile &source) {
        return source.kind != InputKind::video && source.kind != InputKind::audio;
    };
    // The still sources are prepared side by side, each with its number in the request; the
    // recipe's stamp is made once before, as the threads share it.
    std::vector<std::optional<PreparedStill>> prepared(std::size_t(sources.size()));
    if (sources.size() >= kSideBySideFrom) {
        context.stampJson();
        std::vector<qsizetype> stills;
        for (qsizetype i = 0; i < sources.size(); ++i) {
            if (isStill(sources.at(i)))
                stills.push_back(i);
        }
        QtConcurrent::blockingMap(&preparingPool(), stills, [&](qsizetype i) {
            prepared[std::size_t(i)] = prepareStill(sources.at(i), i + 1, context);
        });
    }
    // Placed one after another in order, so that the claims and the unique names come out as
    // planning them one by one gives.
    QList<PlanOutcome> outcomes;
    outcomes.reserve(sources.size());
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const SourceFile &source = sources.at(i);
        if (!isStill(source))
            outcomes.append(planMedia(source, i + 1, context));
        else if (const auto &ready = prepared[std::size_t(i)])
            outcomes.append(placeStill(source, *ready, context));
        else
            outcomes.append(planSourceWithoutEstimate(source, i + 1, context));
    }
    return outcomes;
}

void estimateStillSize(ConversionJob &job, PlanContext &context)
{
    if (job.kind == InputKind::video || job.kind == InputKind::audio || job.sources.isEmpty())
        return;
    StillDecision still;
    still.type = job.outputType;
    still.quality = job.quality;
    still.targetBytes = job.targetBytes;
    if (job.pixelWidth && job.pixelHeight)
        still.size = ResizePlan::ImageProbe{*job.pixelWidth, *job.pixelHeight, std::nullopt, 1};
    job.estimatedBytes = stillImageEstimate(job.sources.constFirst(), still, context);
}

struct ChosenSamples::Detail
{
    struct Sample
    {
        QString path;
        UTType type;                                // the output's
        std::optional<double> quality;              // the encoder's
        std::optional<ResizePlan::ImageProbe> size; // the planned pixel size
        double decodedPixels = 0;
        std::optional<qint64> table;
        QString sourceType;
        std::optional<double> ownBytes;
    };

    QList<Sample> samples;
    std::shared_ptr<SizeEstimator::Sampler> sampler;
    QMutex lock;
    std::optional<QFuture<void>> taking;
};

bool ChosenSamples::isEmpty() const
{
    return !m_detail || m_detail->samples.isEmpty();
}

QFuture<void> ChosenSamples::take() const
{
    if (!m_detail)
        return QtFuture::makeReadyFuture();
    QMutexLocker locker(&m_detail->lock);
    if (!m_detail->taking) {
        // The list outlives this call in the function that the sampling holds.
        const auto takeOne = [detail = m_detail](const Detail::Sample &sample) {
            // The samples are taken side by side, one worker thread each.
            const WorkThreads::Scope threads(1);
            std::optional<qint64> bytes;
            if (sample.size)
                bytes = SizeEstimator::sampledBytes(sample.path, sample.type, sample.quality, sample.size->width,
                                                    sample.size->height);
            detail->sampler->recordSample(sample.path, bytes, sample.table, sample.sourceType, sample.ownBytes);
        };
        m_detail->taking = QtConcurrent::map(&samplingPool(), m_detail->samples, takeOne);
    }
    return *m_detail->taking;
}

ChosenSamples chooseStillSamples(const QList<SourceFile> &admitted, PlanContext &context)
{
    // The sources that take the sampling slots are ones that planning will not set aside: the
    // first of each type of source, then the first others; they are found as planning will find
    // them, a few headers at a time. Only they are sampled; the estimates of the rest wait for
    // what they gave.
    using Sample = ChosenSamples::Detail::Sample;
    // About how many pixels taking a sample decodes: a JPEG shrinks by up to 8 a side while it is
    // decoded at the sample's size, other sources are decoded whole.
    const auto decodedPixels = [&context](const SourceFile &source, const StillDecision &still) {
        const auto probe = context.probes->probe(source.url);
        if (!probe || !still.size)
            return 0.0;
        const double pixels = double(probe->width) * probe->height;
        if (!(source.type == UTType::jpeg()))
            return pixels;
        const int sampleEdge = std::max(std::min(std::max(still.size->width, still.size->height), 1024), 1);
        const double factor = double(std::max(probe->width, probe->height)) / sampleEdge;
        const double shrink = factor >= 8 ? 8 : factor >= 4 ? 4 : factor >= 2 ? 2 : 1;
        return pixels / (shrink * shrink);
    };
    QList<Sample> samples;
    if (std::holds_alternative<ConvertRecipe::Quality::Manual>(context.recipe.quality.value)) {
        QSet<qsizetype> chosen;
        // Whether the source can be a sample: planning will not set it aside. Takes its slot.
        const auto choose = [&](qsizetype index) {
            const SourceFile &source = admitted.at(index);
            if ((source.kind != InputKind::image && source.kind != InputKind::pdf) || chosen.contains(index))
                return false;
            const StillDecision still = decideStill(source, context);
            const auto candidate = candidatePath(source, index + 1, still.type, still.size,
                                                 fileExtension(still.type, source), context);
            if (!candidate)
                return false;
            if (!context.ignoreFreshness
                && hasFreshEarlierOutput(freshnessCandidates(*candidate, source, still.type, context.recipe), source,
                                         context))
                return false;
            if (!context.sampler->takeSlot())
                return false;
            chosen.insert(index);
            samples.append(Sample{source.url.toLocalFile(), still.type, still.quality, still.size,
                                  decodedPixels(source, still), tableEstimate(still),
                                  source.type.identifier(), ownBytesOf(source, still, context)});
            return true;
        };
        // First one source of each type, so that every type of source in the request is
        // calibrated by a sample of its own kind; then the rest in order.
        QSet<QString> typesSampled;
        for (qsizetype index = 0; index < admitted.size() && context.sampler->left() > 0; ++index) {
            const QString type = admitted.at(index).type.identifier();
            if (!typesSampled.contains(type) && choose(index))
                typesSampled.insert(type);
        }
        constexpr qsizetype kChunk = 64;
        qsizetype index = 0;
        while (context.sampler->left() > 0 && index < admitted.size()) {
            const qsizetype end = std::min(index + kChunk, admitted.size());
            QList<QUrl> chunk;
            for (qsizetype i = index; i < end; ++i)
                chunk.append(admitted.at(i).url);
            context.probes->prefetch(chunk);
            for (; index < end && context.sampler->left() > 0; ++index)
                choose(index);
        }
    }
    // The longest decodes start first, so that none of them waits for a free thread and then
    // holds up the plan alone.
    std::stable_sort(samples.begin(), samples.end(),
                     [](const Sample &a, const Sample &b) { return a.decodedPixels > b.decodedPixels; });
    ChosenSamples chosen;
    chosen.m_detail = std::make_shared<ChosenSamples::Detail>();
    chosen.m_detail->samples = std::move(samples);
    chosen.m_detail->sampler = context.sampler;
    return chosen;
}

QFuture<void> prepareStillSources(const QList<SourceFile> &admitted, PlanContext &context)
{
    QFuture<void> sampling = chooseStillSamples(admitted, context).take();
    // The headers of the rest are read while the samples are taken, on threads of their own:
    // intake has read them already, so this takes moments. A request long enough to have its
    // sources prepared side by side reads them there, in the same pass.
    if (admitted.size() < kSideBySideFrom) {
        QList<QUrl> stills;
        for (const SourceFile &source : admitted) {
            if (source.kind == InputKind::image || source.kind == InputKind::pdf)
                stills.append(source.url);
        }
        context.probes->prefetch(stills);
    }
    return sampling;
}

PlanOutcome planMedia(const SourceFile &source, qint64 counter, PlanContext &context)
{
    const ConvertRecipe &recipe = context.recipe;
    const auto found = context.media.constFind(standardizedURL(source.url));
    if (found == context.media.cend()) {
        if (isPlayableMedia(source.type))
            return PlanOutcome::skip(SkipReason::corruptSource());
        return PlanOutcome::skip(SkipReason::unreadableFormat(source.type.identifier()));
    }
    const MediaFacts &facts = *found;
    if (facts.hasProtectedContent)
        return PlanOutcome::skip(SkipReason::drmProtected());

    const ResizePlan::Outcome resize =
        resizeDecision(truncatedSide(facts.displaySize.width), truncatedSide(facts.displaySize.height), recipe.resize,
                       scaleApplies(QFileInfo(source.url.toLocalFile()).fileName(), InputKind::video, std::nullopt));
    const VideoPlan::Resolution resolution = VideoPlan::resolve(facts, recipe, source.type, resize);
    if (const SkipReason *refusal = resolution.refusal())
        return PlanOutcome::skip(*refusal);
    const VideoPlan &plan = *resolution.planned();

    if (facts.videoCodec && !facts.isVideoDecodable
        && !std::holds_alternative<VideoPlan::Mode::AudioOnly>(plan.mode.value))
        return PlanOutcome::skip(SkipReason::unreadableFormat(MediaFacts::videoCodecName(*facts.videoCodec)));

    const auto type = UTType::fromIdentifier(plan.container);
    if (!type)
        return PlanOutcome::skip(SkipReason::unsupportedType(plan.container));

    std::optional<ResizePlan::ImageProbe> size;
    if (const VideoPlan::Video *video = plan.mode.reencoded()) {
        size = ResizePlan::ImageProbe{video->width, video->height, std::nullopt, 1};
    } else if (facts.videoCodec) {
        size = ResizePlan::ImageProbe{truncatedSide(facts.encodedSize.width), truncatedSide(facts.encodedSize.height),
                                      std::nullopt, 1};
    }

    const QString extension = fileExtension(*type, source);
    const auto candidate = candidatePath(source, counter, *type, size, extension, context);
    if (!candidate)
        return PlanOutcome::skip(candidate.error());
    if (!context.ignoreFreshness && hasFreshEarlierOutput({*candidate}, source, context))
        return PlanOutcome::skip(SkipReason::alreadyConverted());

    std::optional<qint64> targetBytes;
    if (const auto *target = std::get_if<ConvertRecipe::Quality::TargetBytes>(&recipe.quality.value))
        targetBytes = target->bytes;

    ConversionJob job;
    job.id = QUuid::createUuid();
    job.sources = {source};
    job.kind = source.kind;
    job.recipe = recipe;
    job.presetName = context.presetName;
    job.output = placement(*candidate, source.url.toLocalFile(), recipe, *context.claims);
    job.outputType = *type;
    job.resize = resize;
    job.targetBytes = targetBytes;
    if (size) {
        job.pixelWidth = size->width;
        job.pixelHeight = size->height;
    }
    job.estimatedBytes = SizeEstimator::videoBytes(plan, facts, source.byteSize, targetBytes);
    job.videoPlan = plan;
    job.mediaFacts = facts;
    return PlanOutcome::job(std::move(job));
}

} // namespace Tamble::ConversionPlanner
