/*
 * Carries out one conversion job, from reading its sources to placing the output. The work goes to
 * a staging path in the destination folder, is verified and weighed against the source, then
 * stamped, noted in the ledger and moved to its final name. execute() takes single outputs through
 * these steps and hands PDF pages to convertPDFPages(), which does the same with a staging folder
 * but without the weighing. The mayFinish callback is the turning point: before it the job can
 * still be cancelled and leaves no output, after it a stop request is no longer looked at.
 */
#include "engine/conversion_executor.h"

#include "engine/staging_owner.h"

#include "engine/output_placement.h"
#include "engine/recipe_stamp.h"
#include "engine/resize_long_edge.h"
#include "engine/target_size_solver.h"
#include "pipelines/image/image_library.h"
#include "pipelines/isolated_render.h"
#include "pipelines/media/media_vocabulary.h"
#include "pipelines/media/video_bitrate_solver.h"
#include "pipelines/pdf/pdf_pipeline.h"
#include "platform/file_name.h"
#include "platform/file_ops.h"
#include "platform/kill_point.h"
#include "platform/log.h"
#include "platform/power_mode.h"
#include "platform/scoped_access.h"
#include "platform/standard_folders.h"
#include "platform/trash.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QUuid>

#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tamble {
namespace {

// `record` is the source's record as it was before the conversion read it: a source changed
// meanwhile then reads as another file at the next planning, and is converted again.
void stampOutput(const QString &path, const ConvertRecipe &recipe, const std::optional<QString> &source,
                 const std::optional<QString> &record)
{
    // A recipe that yields no JSON leaves the output unstamped; the conversion itself goes on.
    const auto json = recipeStampJson(recipe);
    if (!json)
        return;
    // Two marks are written from the same JSON: the stamp, which includes the source when there is
    // one, and the mark, which is built from the recipe alone.
    writeRecipeStamp(path, recipeStamp(*json, source));
    writeRecipeMark(path, recipeStamp(*json, std::nullopt));
    if (source && record)
        writeSourceRecord(path, *record);
}

using Failure = ConversionExecutor::Failure;
using Error = ConversionExecutor::Error;

QString folderOf(const QString &path)
{
    return QFileInfo(path).path();
}

// The result is ignored on purpose: the file may not exist, for example when a job fails before
// its pipeline wrote anything or before the first encode of a bitrate search.
void removeQuietly(const QString &path)
{
    ::unlink(FileName::encode(path).constData());
}

// The staging file of one job: removed when the job leaves by any way but the move into place.
class StagingFile
{
public:
    explicit StagingFile(QString path) : m_path(std::move(path)) {}
    ~StagingFile()
    {
        if (!m_consumed)
            removeQuietly(m_path);
    }
    StagingFile(const StagingFile &) = delete;
    StagingFile &operator=(const StagingFile &) = delete;

    const QString &path() const { return m_path; }
    // To be called once the file has been moved to its final name. Without it the destructor would
    // still try to unlink the staging path.
    void consumed() { m_consumed = true; }

private:
    QString m_path;
    bool m_consumed = false;
};

// Where the output goes, decided again against the disk as it is now.
PlannedOutput placeAtExecution(const ConversionJob &job, const SourceFile &source)
{
    const QString planned = job.output.url.toLocalFile();
    const QString sourcePath = source.url.toLocalFile();
    // Zip packaging switches replacing off, whatever the conflict setting says.
    const bool replacing = job.recipe.conflict == ConvertRecipe::Conflict::replaceOriginal
                           && job.recipe.packaging != ConvertRecipe::Packaging::zip;
    PlannedOutput placement;
    // Pasted images and recipes that do not replace take a free name and leave trashesSource
    // unset, so the source stays where it is.
    if (isPastedImage(sourcePath) || !replacing) {
        placement.url = QUrl::fromLocalFile(uniqueOutputURL(planned, PathClaims()));
        placement.conflictSuffixed = placement.url.toLocalFile() != planned;
        return placement;
    }
    // Replacing has three results. Converting a.jpg to a.jpg writes in place. Converting a.png to
    // a.jpg uses a.jpg if that name is free. If another file already holds a.jpg, the output takes
    // a free name, so that only the source is replaced and never a third file.
    const bool same = sameFilePath(planned, sourcePath);
    placement.trashesSource = true;
    if (!same && FileOps::exists(planned)) {
        placement.url = QUrl::fromLocalFile(uniqueOutputURL(planned, PathClaims()));
        placement.conflictSuffixed = true;
        return placement;
    }
    placement.url = job.output.url;
    placement.writesInPlace = same;
    return placement;
}

// Writes bytes to a new file at `path` through a temporary beside it, so the path never holds a
// partial file.
std::expected<void, SystemError> writeAtomically(const QString &path, const QByteArray &bytes)
{
    const QString temporary = path + QStringLiteral(".w");
    const QByteArray encoded = FileName::encode(temporary);
    // O_EXCL makes the open fail when the temporary already exists, so another file's content is
    // never written over.
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::unexpected(SystemError::posix(errno));
    qsizetype written = 0;
    // write() may take fewer bytes than it was given: of 10,000 bytes with 4,096 written, the next
    // round starts at offset 4,096 and asks for the remaining 5,904.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            // A signal interrupted the call before anything was written, so the same range is
            // tried again.
            if (errno == EINTR)
                continue;
            // errno is copied first, because close() and unlink() may overwrite it before it is
            // reported.
            const int error = errno;
            ::close(fd);
            ::unlink(encoded.constData());
            return std::unexpected(SystemError::posix(error));
        }
        written += n;
    }
    // close() can be the first call to report a write that failed late, so its result decides
    // whether the file may take its final name.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(encoded.constData());
        return std::unexpected(SystemError::posix(error));
    }
    // rename() swaps the complete file in as one step; a reader of the path sees the earlier state
    // or all the bytes.
    if (::rename(encoded.constData(), FileName::encode(path).constData()) != 0) {
        const int error = errno;
        ::unlink(encoded.constData());
        return std::unexpected(SystemError::posix(error));
    }
    return {};
}

// Passes when either reader accepts the file. The image library is asked first, with the flag for
// raw images off, since the outputs checked here are encoded images.
bool verifyImage(const QString &path)
{
    if (ImageLibrary::readHeader(path, false))
        return true;
    // BMP is written by the program's own writer and has no decoder among the image library's
    // trusted ones; Qt's reader checks it.
    QImageReader reader(path);
    return reader.canRead() && reader.imageCount() != 0 && reader.size().isValid() && !reader.size().isEmpty();
}

} // namespace

// Each pipeline reports a stop in its own failure type, so all of them are asked besides the
// executor's own. An error that holds none of these ends with a null `image` and counts as a real
// failure.
bool ConversionExecutor::Error::isCancellation() const
{
    if (std::holds_alternative<Cancelled>(value))
        return true;
    if (const auto *media = std::get_if<VideoPipeline::Failure>(&value))
        return media->isCancellation();
    if (const auto *pdf = std::get_if<PDFPipeline::Failure>(&value))
        return *pdf == PDFPipeline::Failure::cancelled;
    const auto *image = std::get_if<ImagePipeline::Failure>(&value);
    return image && *image == ImagePipeline::Failure::cancelled;
}

// Not a pure name builder: the folder is reported to StagingOwner before the name is made, so call
// it just before staging there. The name keeps the planned suffix, so /out/a.jpg gives a staging
// name made for "jpg".
QString ConversionExecutor::stagingFileName(const QString &plannedPath)
{
    StagingOwner::noteFolder(QFileInfo(plannedPath).path());
    return StagingOwner::stagingName(QFileInfo(plannedPath).suffix());
}

ConversionExecutor::Result<ConversionOutcome> ConversionExecutor::execute(const ConversionJob &job,
                                                                          const ProgressCallback &onProgress,
                                                                          std::stop_token stop,
                                                                          const MayFinish &mayFinish) const
{
    if (job.sources.isEmpty())
        return std::unexpected(Failure::unreadableSource());
    // Held until execute() returns, because the sources are needed beyond the reading: an original
    // may still be moved to the Trash near the end.
    std::vector<std::shared_ptr<ScopedAccess>> accesses;
    for (const SourceFile &file : job.sources)
        accesses.push_back(ScopedAccess::make(file.url.toLocalFile()));

    // The first source stands for the job. In a merge of several it gives the file dates, while
    // the sizes are added up over all of them.
    const SourceFile &source = job.sources.constFirst();
    const QString sourcePath = source.url.toLocalFile();
    const QString folder = folderOf(job.output.url.toLocalFile());
    // The staging file lies in the destination folder, so the folder has to exist before any
    // pipeline runs.
    if (auto ensured = ensureFolder(folder); !ensured)
        return std::unexpected(ensured.error());

    // Page rendering leaves here with a staging folder, ledger note and move of its own. It copies
    // no file dates, trashes no original and is not skipped for its size.
    if (job.rendersPDFToImages()) {
        auto result = convertPDFPages(job, onProgress, stop, mayFinish);
        if (!result)
            return std::unexpected(result.error());
        return ConversionOutcome::converted(std::move(*result));
    }

    // Decided before the work starts. The name can still be taken while the pipeline runs, which
    // is why moveIntoPlace() looks at the disk again.
    const PlannedOutput placement = placeAtExecution(job, source);
    std::optional<FileDates> dates;
    // Read now, because an original replaced in place has left its path by the time the dates are
    // applied.
    if (job.recipe.preserveFileDates)
        dates = readFileDates(sourcePath);

    // A merge of several sources has no single one to name, so its stamp carries the recipe only
    // and no source record is written.
    const std::optional<QString> stampSource = job.sources.size() == 1 ? std::optional<QString>(sourcePath) : std::nullopt;
    const std::optional<QString> record = stampSource ? sourceRecord(sourcePath) : std::nullopt;
    StagingFile staging(folder + u'/' + stagingFileName(job.output.url.toLocalFile()));
    KillPoint::reach("staging");
    auto written = runPipeline(job, source, staging.path(), onProgress, stop);
    if (!written)
        return std::unexpected(written.error());
    // A pipeline may complete although a stop was requested meanwhile; the request still wins, and
    // the staging file is removed on return.
    if (stop.stop_requested())
        return std::unexpected(Error::cancelled());
    // Checked while still staged, so that an output which cannot be read never gets a final name,
    // nor costs the original its place.
    if (auto verified = verifyOutput(staging.path(), job.outputKind()); !verified)
        return std::unexpected(verified.error());

    qint64 sourceBytes = 0;
    for (const SourceFile &file : job.sources)
        sourceBytes += file.byteSize;

    std::optional<ConversionResult::ShortOfTarget> shortOfTarget;
    // Falling short of the target is not an error by itself. With a target of 500 KB and a source
    // of 900 KB, an output of 620 KB goes on and is reported as short, while one of 950 KB is
    // skipped as unreachable.
    if (written->reachedTarget == false) {
        if (written->byteCount >= sourceBytes) {
            // A source already within its budget is not a failure: it is kept as it is.
            if (job.targetBytes && sourceBytes <= *job.targetBytes && shouldDiscardLargerOutput(job, source))
                return ConversionOutcome::skipped(SkipReason::alreadySmallEnough());
            return ConversionOutcome::skipped(SkipReason::targetUnreachable());
        }
        // What the search did not settle is passed on as 0: the bitrate search for media sets no
        // quality, for example.
        shortOfTarget = ConversionResult::ShortOfTarget{written->settledQuality.value_or(0),
                                                        written->settledLongEdge.value_or(0), written->settledBitrate};
    }
    // Equal size counts as no gain, so 900 KB from 900 KB is skipped too. Outputs for which
    // shouldDiscardLargerOutput() says no, such as those in another format, are kept even when
    // larger.
    if (written->byteCount >= sourceBytes && shouldDiscardLargerOutput(job, source))
        return ConversionOutcome::skipped(SkipReason::alreadySmallEnough());
    if (stop.stop_requested())
        return std::unexpected(Error::cancelled());

    // From here on the job changes what the user sees. A job whose answer was already given
    // (it ran out of time) must not: it leaves with its staging file removed and nothing else.
    if (mayFinish && !mayFinish())
        return std::unexpected(Error::cancelled());
    KillPoint::reach("staged");

    // The plan and the placement made at execution must both want it. A merge of several sources
    // leaves them all where they are.
    const bool willTrash = job.output.trashesSource && placement.trashesSource && job.sources.size() == 1;
    // Begins with what the pipeline had to say; an original that could not be replaced overwrites
    // it, as the result has room for one note.
    std::optional<SkipReason> note = written->note;
    QList<QUrl> trashed;

    // Stamped before it is placed, so that an output in place always says which recipe made it,
    // even when the run is killed right after the move.
    stampOutput(staging.path(), job.recipe, stampSource, record);

    // An original that is replaced never leaves the history's reach: its place in the Trash is
    // claimed and, with where the output goes, written to the store before either moves, so that
    // a run killed at any step is put right at the next start. An original that cannot be noted
    // stays where it is.
    std::optional<Trash::Trashed> claimed;
    // True once the ledger holds an entry for this job. From then on a change of name has to be
    // recorded, and a failed placement has to withdraw the entry.
    bool noted = false;
    if (willTrash) {
        auto claim = Trash::claim(sourcePath);
        if (!claim) {
            qCCritical(Log::convert).noquote()
                << QStringLiteral("Could not trash the original: %1").arg(claim.error().localizedDescription());
            // The job goes on without a claim. An output meant to go in place then finds the
            // original still at its path, and moveIntoPlace() gives it a free name instead of
            // overwriting.
            note = SkipReason::originalNotReplaced();
        } else if (m_ledger && !m_ledger->note(job, staging.path(), placement.url.toLocalFile(), written->byteCount,
                                               claim->trashedPath)) {
            // The place reserved in the Trash is given back, as the original will not move there.
            Trash::unclaim(claim->trashedPath);
            note = SkipReason::originalNotReplaced();
        } else {
            claimed = *claim;
            // Without a ledger the original is still replaced, but there is no entry to update or
            // forget later.
            noted = m_ledger != nullptr;
            KillPoint::reach("noted");
        }
    } else if (m_ledger) {
        // Every other output is noted the same way, a merge of several sources too: a run killed
        // between its move and its record would leave it outside the history (History never shows
        // it, Undo leaves it behind) and its source taken for converted, or, bound for an archive,
        // loose beside it. The next start records it, and makes the run's archive with it. One
        // that cannot be noted is placed all the same, as an output never was lost for that.
        noted = m_ledger->note(job, staging.path(), placement.url.toLocalFile(), written->byteCount, QString(),
                               written->unusableSources);
        if (noted)
            KillPoint::reach("noted");
    }
    // Runs at most once per job: before the output's move when it goes in place, after it
    // otherwise. A failure does not fail the job but sets the note. `trashed` is filled only on
    // success, and the steps below read from it whether the original has left its path.
    const auto sendOriginalToTrash = [&] {
        if (auto moved = Trash::moveClaimed(sourcePath, *claimed); !moved) {
            qCCritical(Log::convert).noquote()
                << QStringLiteral("Could not trash the original: %1").arg(moved.error().localizedDescription());
            note = SkipReason::originalNotReplaced();
            return;
        }
        trashed = {QUrl::fromLocalFile(claimed->trashedPath)};
        KillPoint::reach("trashed");
    };

    // In place, the original leaves its path before the output takes it. It waits in the Trash,
    // where it stays recoverable with its original path recorded, and comes back if the output
    // cannot be placed.
    if (claimed && job.output.writesInPlace)
        sendOriginalToTrash();

    // A noted output that has to take another name is noted there before it moves.
    MoveStep beforeMove;
    // Stays empty when nothing was noted, and moveIntoPlace() then moves without asking.
    if (noted) {
        // The planned path is already in the note, so the ledger is written only for another
        // candidate. If that write fails, the false returned here stops the move, since the output
        // would land where the note does not point.
        beforeMove = [&](const QString &candidate) {
            return candidate == placement.url.toLocalFile() || m_ledger->moveOutput(job.id, candidate);
        };
    }
    auto placed = moveIntoPlace(staging.path(), placement.url.toLocalFile(), beforeMove);
    if (!placed) {
        // The original comes back, beside whatever may have taken its place since; until it is
        // back, its note stays for the next start.
        bool settled = true;
        // What has to be undone depends on how far the original got. In the Trash, it is restored,
        // under a free name if its own is taken. Only claimed, its reserved place is given back.
        // Never claimed, there is nothing to undo.
        if (!trashed.isEmpty()) {
            if (auto restored = Trash::restore(claimed->trashedPath, uniqueOutputURL(sourcePath, PathClaims())); !restored) {
                qCCritical(Log::convert).noquote()
                    << QStringLiteral("Could not put back the original: %1").arg(restored.error().localizedDescription());
                settled = false;
            }
        } else if (claimed) {
            Trash::unclaim(claimed->trashedPath);
        }
        if (noted && settled)
            m_ledger->forget(job.id);
        return std::unexpected(placed.error());
    }
    staging.consumed();
    KillPoint::reach("placed");

    // Applied under the name the output really got, which may differ from the planned one.
    if (dates && !dates->isEmpty())
        applyFileDates(*dates, *placed);

    // When the output has a path of its own, it is placed first: a failed placement returns above,
    // with the original still untouched at its path.
    if (claimed && !job.output.writesInPlace)
        sendOriginalToTrash();

    ConversionResult result;
    result.outputs = {QUrl::fromLocalFile(*placed)};
    result.sourceBytes = sourceBytes;
    result.outputBytes = written->byteCount;
    result.trashed = trashed;
    // Another name can come from three moments: the planning, the check before the conversion, or
    // a name taken just before the move. Any of them counts as renamed.
    result.renamed = job.output.conflictSuffixed || placement.conflictSuffixed
                     || !sameFilePath(*placed, placement.url.toLocalFile());
    result.unusableSources = written->unusableSources;
    result.shortOfTarget = shortOfTarget;
    result.note = note;
    return ConversionOutcome::converted(std::move(result));
}

ConversionExecutor::Result<ConversionExecutor::WrittenOutput>
ConversionExecutor::runPipeline(const ConversionJob &job, const SourceFile &source, const QString &stagingPath,
                                const ProgressCallback &onProgress, std::stop_token stop) const
{
    // A pipeline function, when set, takes over the whole choice below; its output still passes
    // the checks in execute().
    if (m_pipeline)
        return m_pipeline(job, source, stagingPath, onProgress, stop);

    // Asked before the kind, because images to be merged would otherwise fall into the image
    // branch and only the first source would be converted.
    if (job.recipe.merge == ConvertRecipe::Merge::allIntoOnePDF)
        return mergePDF(job, stagingPath, stop);
    if (job.kind == InputKind::video || job.kind == InputKind::audio)
        return convertMedia(job, source, stagingPath, onProgress, stop);
    // Merges and media have been dealt with, so what is not an image here is a PDF to be
    // rewritten.
    if (job.kind != InputKind::image)
        return rewritePDF(job, source, stagingPath, stop);

    ImagePipeline::Request request;
    request.source = source.url.toLocalFile();
    request.sourceType = source.type;
    request.outputType = job.outputType;
    // Any other resize outcome leaves maxPixelSize as the request came with it.
    if (const auto *edge = std::get_if<ResizePlan::Outcome::LongEdge>(&job.resize.value))
        request.maxPixelSize = edge->pixels;
    request.quality = job.quality;
    request.metadata = job.recipe.metadata;
    request.color = job.recipe.color;
    // With a byte budget the encoding is searched for instead of made once, and the search writes
    // the staging file itself.
    if (job.targetBytes)
        return searchTargetSize(request, *job.targetBytes, stagingPath, stop);
    auto output = ImagePipeline::convert(request, ImagePipeline::Sink::file(stagingPath), stop);
    if (!output)
        return std::unexpected(output.error());
    WrittenOutput written;
    written.byteCount = output->byteCount;
    return written;
}

ConversionExecutor::Result<ConversionExecutor::WrittenOutput>
ConversionExecutor::searchTargetSize(const ImagePipeline::Request &request, qint64 targetBytes,
                                     const QString &stagingPath, std::stop_token stop)
{
    // The solver hands back the chosen encoding in memory, so the staging file is written once,
    // however many attempts it took.
    auto outcome = TargetSizeSolver::solve(request, targetBytes, stop);
    if (!outcome)
        return std::unexpected(outcome.error());
    if (auto stored = writeAtomically(stagingPath, outcome->data); !stored)
        return std::unexpected(stored.error());
    qCDebug(Log::convert).noquote() << QStringLiteral("Target search: %1 attempts,         quality %2,         reached %3")
                                           .arg(outcome->attempts)
                                           .arg(outcome->quality)
                                           .arg(outcome->reachedTarget ? QStringLiteral("true") : QStringLiteral("false"));
    WrittenOutput written;
    written.byteCount = outcome->byteCount;
    // A missed target is handed on as a value, not as an error: execute() compares the size with
    // the source and decides whether the file is still worth keeping.
    written.reachedTarget = outcome->reachedTarget;
    written.settledQuality = outcome->quality;
    // The longer side, whichever way the image lies: 1200 by 1600 pixels gives 1600.
    written.settledLongEdge = std::max(outcome->pixelWidth, outcome->pixelHeight);
    return written;
}

ConversionExecutor::Result<ConversionExecutor::WrittenOutput>
ConversionExecutor::convertMedia(const ConversionJob &job, const SourceFile &source, const QString &stagingPath,
                                 const ProgressCallback &onProgress, std::stop_token stop)
{
    // Both are needed to build a request, so a job without them fails before the staging file is
    // touched.
    if (!job.videoPlan || !job.mediaFacts)
        return std::unexpected(Failure::noPipelineForKind(job.kind));
    const VideoProfile::Tier tier = job.recipe.video ? job.recipe.video->tier : VideoProfile::Tier::balanced;
    // Shared by the single transcode and by each round of the bitrate search, so that the two
    // cannot drift apart in metadata, tier or facts. Only the plan differs from call to call.
    const auto makeRequest = [&](const VideoPlan &plan) {
        VideoPipeline::Request request;
        request.source = source.url;
        request.facts = *job.mediaFacts;
        request.plan = plan;
        request.metadata = job.recipe.metadata;
        request.tier = tier;
        // Asked afresh for every encode (the power mode may change during a search), and only by
        // one that encodes video.
        request.isLowPowerMode = [] { return PowerMode::isLowPowerModeEnabled(); };
        return request;
    };
    const VideoPipeline::Sink sink = VideoPipeline::Sink::file(stagingPath);

    if (!job.targetBytes) {
        VideoPipeline::Request request = makeRequest(*job.videoPlan);
        // Clamped to 1 to 100 and then scaled: 85 becomes 0.85, 0 is lifted to 1 and becomes 0.01,
        // and 150 becomes 1.0.
        if (const auto *manual = std::get_if<ConvertRecipe::Quality::Manual>(&job.recipe.quality.value))
            request.stillQuality = std::min(std::max(manual->value, 1), 100) / 100.0;
        if (const auto *edge = std::get_if<ResizePlan::Outcome::LongEdge>(&job.resize.value))
            request.stillLongEdge = edge->pixels;
        auto output = VideoPipeline::transcode(request, sink, onProgress, stop);
        if (!output)
            return std::unexpected(output.error());
        WrittenOutput written;
        written.byteCount = output->byteCount;
        // Limited before it is narrowed to int: a rate above 2,147,483,647 is reported as that
        // number instead of a wrong, possibly negative one.
        if (output->settledBitrate)
            written.settledBitrate = int(std::min<qint64>(*output->settledBitrate, std::numeric_limits<int>::max()));
        // There is room for one note, so the first that applies in this order is kept: a GIF that
        // was shortened and also lost tracks reports the shortening.
        if (output->shortenedToSeconds)
            written.note = SkipReason::gifShortened(*output->shortenedToSeconds);
        else if (output->demotedFromPassthrough)
            written.note = SkipReason::remuxNotPossible();
        else if (!output->droppedTracks.isEmpty())
            written.note = SkipReason::tracksDropped(output->droppedTracks.join(QStringLiteral(", ")));
        return written;
    }

    const auto encode = [&](const VideoPlan &plan, qint64 bitrate) -> VideoPipeline::Result<qint64> {
        // Each attempt starts without a file at the staging path, so that nothing of an earlier,
        // larger attempt can remain in this one.
        removeQuietly(stagingPath);
        VideoPipeline::Request request = makeRequest(plan);
        // A bitrate below 1 is not passed on, and the request keeps its own default for the rate.
        if (bitrate >= 1)
            request.videoBitrate = bitrate;
        // Attempts share one progress callback and one stop token: progress can start over with a
        // new attempt, and a stop ends the running one with an error that is passed to the solver.
        auto output = VideoPipeline::transcode(request, sink, onProgress, stop);
        if (!output)
            return std::unexpected(output.error());
        return output->byteCount;
    };
    // The solver is not given the staging path. It calls encode() with a plan and a bitrate, gets
    // a byte count back and chooses its next step from that.
    auto outcome = VideoBitrateSolver::solve(*job.videoPlan, *job.mediaFacts, *job.targetBytes, tier, encode);
    if (!outcome)
        return std::unexpected(outcome.error());
    qCDebug(Log::convert).noquote()
        << QStringLiteral("Media target: %1 attempt(s), %2 bps").arg(outcome->attempts).arg(outcome->bitrate);
    WrittenOutput written;
    written.byteCount = outcome->bytes;
    written.reachedTarget = outcome->reachedTarget;
    written.settledLongEdge = outcome->longEdge;
    // Limited to the range of int, as for the single transcode above.
    written.settledBitrate = int(std::min<qint64>(outcome->bitrate, std::numeric_limits<int>::max()));
    return written;
}

ConversionExecutor::Result<ConversionExecutor::WrittenOutput>
ConversionExecutor::mergePDF(const ConversionJob &job, const QString &stagingPath, std::stop_token stop)
{
    QList<QUrl> inputs;
    for (const SourceFile &file : job.sources)
        inputs.append(file.url);
    const ConvertRecipe::Resize resize = job.recipe.resize;
    // The callback receives the URL of an image, so one resize setting can give every image a long
    // edge that fits its own size.
    auto merged = PDFPipeline::mergeIntoOnePDF(
        inputs, stagingPath, job.recipe.pdf,
        [&resize](const QUrl &image) { return ResizeLongEdge::forImage(image, resize); }, stop);
    if (!merged)
        return std::unexpected(merged.error());
    WrittenOutput written;
    written.byteCount = merged->bytes;
    // Sources that could not be used do not fail the merge. They travel with the output into the
    // ledger note and the result, so they can be reported.
    written.unusableSources = merged->skipped;
    return written;
}

ConversionExecutor::Result<ConversionExecutor::WrittenOutput>
ConversionExecutor::rewritePDF(const ConversionJob &job, const SourceFile &source, const QString &stagingPath,
                               std::stop_token stop)
{
    const QString sourcePath = source.url.toLocalFile();
    // A recipe without a PDF profile is rewritten with the pipeline's default one.
    const PDFProfile profile = job.recipe.pdf.value_or(PDFPipeline::defaultProfile);
    auto bytes = PDFPipeline::rewrite(sourcePath, stagingPath, PDFPipeline::compressionFilter(profile),
                                      job.recipe.metadata, stop);
    if (!bytes)
        return std::unexpected(bytes.error());
    // A rewrite that lost a page is no copy of the document.
    const std::optional<int> pages = PDFPipeline::pageCount(QUrl::fromLocalFile(stagingPath));
    // An output that cannot be counted fails at once. A source that cannot be counted yields no
    // value, which never equals a number, so it fails as well; 11 pages out of 12 fail by plain
    // comparison.
    if (!pages || pages != PDFPipeline::pageCount(source.url))
        return std::unexpected(Failure::verificationFailed());
    WrittenOutput written;
    written.byteCount = *bytes;
    return written;
}

// Draws the pages of the first source as images into a staging folder and places them together.
// With a planned name of report.jpg, a single page becomes the file report.jpg, and 12 pages
// become a folder named report that holds report-01.jpg to report-12.jpg. Nothing is placed before
// all pages are drawn and checked, and the PDF itself stays where it is.
ConversionExecutor::Result<ConversionResult> ConversionExecutor::convertPDFPages(const ConversionJob &job,
                                                                                 const ProgressCallback &onProgress,
                                                                                 std::stop_token stop,
                                                                                 const MayFinish &mayFinish) const
{
    const SourceFile &source = job.sources.constFirst();
    const QString planned = job.output.url.toLocalFile();
    const QFileInfo plannedInfo(planned);
    const QString folder = plannedInfo.path();
    const QString base = plannedInfo.completeBaseName();
    const QString extension = plannedInfo.suffix();

    const std::optional<QString> record = sourceRecord(source.url.toLocalFile());
    // Poppler cannot be stopped, and a hostile document keeps it drawing for ever: the pages are
    // drawn in the render helper, which ends at the page's time limit or at the job's stop.
    auto opened = IsolatedRender::openPages(source.url.toLocalFile(), stop);
    if (!opened) {
        // The stop token is asked besides the error, so that a failure which comes with a stop is
        // reported as a cancellation and not as an unreadable document.
        if (opened.error() == PDFPipeline::Failure::cancelled || stop.stop_requested())
            return std::unexpected(Error::cancelled());
        if (opened.error() == PDFPipeline::Failure::tookTooLong)
            return std::unexpected(PDFPipeline::Failure::tookTooLong);
        return std::unexpected(Failure::unreadableSource());
    }
    const PDFPipeline::PageRenderer &renderer = **opened;
    const int pageCount = renderer.pageCount();

    // The folder is reported to StagingOwner before anything is staged in it, the same order as in
    // stagingFileName().
    StagingOwner::noteFolder(folder);
    const QString staging = folder + u'/' + StagingOwner::stagingName();
    std::error_code created;
    std::filesystem::create_directories(std::filesystem::path(FileName::encode(staging).toStdString()), created);
    if (created)
        return std::unexpected(Failure::writeFailed(SkipReason::classify(SystemError::posix(created.value()), folder)));
    // Removed on every way out; after the folder itself was moved into place there is nothing left.
    struct StagingFolder
    {
        QString path;
        ~StagingFolder() { QDir(path).removeRecursively(); }
    } stagingFolder{staging};
    KillPoint::reach("staging");

    // Numbers are padded to the width of the page count, so that names sorted as text keep the
    // page order: with 120 pages, page 7 ends in -007, with 9 pages in -7.
    const int digits = int(QString::number(pageCount).size());
    const auto pageFileName = [&](int number) {
        // A document of one page keeps the planned file name, without a number.
        if (pageCount == 1)
            return plannedInfo.fileName();
        const QString numbered = u'-' + QStringLiteral("%1").arg(number, digits, 10, QLatin1Char('0'));
        // The planned name fits; its pages' names, longer by their numbers, may need their base cut.
        if (const auto fitted = fittedFileName(base, numbered, extension))
            return *fitted;
        // Reached when no fitted name could be made; the full name is used then, with no trailing
        // dot if there is no extension.
        return extension.isEmpty() ? base + numbered : base + numbered + u'.' + extension;
    };

    QStringList pages;
    qint64 total = 0;
    for (int number = 1; number <= pageCount; ++number) {
        if (stop.stop_requested())
            return std::unexpected(Error::cancelled());
        // The renderer counts pages from 0, while file names and progress count from 1.
        const std::optional<QSizeF> size = renderer.pageSize(number - 1);
        if (!size)
            continue;
        // Worked out page by page, as the pages of one document may differ in size.
        const std::optional<int> longEdge = ResizeLongEdge::forPage(*size, job.recipe.resize);
        const std::optional<QImage> image = renderer.renderPage(number - 1, longEdge);
        if (!image) {
            // A page without an image has several possible causes, and the order tells them apart:
            // a stop also ends the helper, so it is asked first, then the time limit. What remains
            // is a page that cannot be drawn.
            if (stop.stop_requested())
                return std::unexpected(Error::cancelled());
            if (renderer.outlivedItsLimit())
                return std::unexpected(PDFPipeline::Failure::tookTooLong);
            return std::unexpected(Failure::unreadableSource());
        }
        const QString pageFile = staging + u'/' + pageFileName(number);
        ImagePipeline::Request request;
        request.source = source.url.toLocalFile();
        request.sourceType = source.type;
        request.outputType = job.outputType;
        request.quality = job.quality;
        request.metadata = ConvertRecipe::Metadata::stripAll;
        request.color = job.recipe.color;
        auto encoded = ImagePipeline::encodeRetryingInSRGB(*image, request, ImagePipeline::Sink::file(pageFile), stop);
        if (!encoded)
            return std::unexpected(encoded.error());
        // Checked page by page, so that a bad file ends the job before time is spent on drawing
        // the rest.
        if (auto verified = verifyOutput(pageFile, InputKind::image); !verified)
            return std::unexpected(verified.error());
        pages.append(pageFile);
        total += encoded->byteCount;
        // Page 3 of 12 reports 0.25.
        if (onProgress)
            onProgress(double(number) / pageCount);
    }
    // No page gave an image, so there is nothing to place, and an empty folder must not pass for a
    // result.
    if (pages.isEmpty())
        return std::unexpected(Failure::unreadableSource());
    if (stop.stop_requested())
        return std::unexpected(Error::cancelled());
    // Like every job, it places nothing once its answer was given without it.
    if (mayFinish && !mayFinish())
        return std::unexpected(Error::cancelled());
    KillPoint::reach("staged");

    // Decided by the pages drawn, not by the document's page count. A single page is moved out of
    // the staging folder as a file, several go as the folder itself, and the stamp is put on
    // whichever of the two is moved.
    const QString staged = pages.size() == 1 ? pages.constFirst() : staging;
    stampOutput(staged, job.recipe, source.url.toLocalFile(), record);
    // The name without any conflict suffix, kept beside the target so that the result can tell
    // whether the output was renamed.
    const QString natural = pages.size() == 1 ? planned : folder + u'/' + base;
    const QString target = uniqueOutputURL(natural, PathClaims());
    // Pages are noted before they are placed, as any output is: a kill between their move and
    // their record is settled at the next start.
    bool noted = false;
    if (m_ledger) {
        // The PDF is not moved, so the note carries no place in the Trash.
        noted = m_ledger->note(job, staged, target, total, QString());
        if (noted)
            KillPoint::reach("noted");
    }
    QString final;
    if (pages.size() == 1) {
        MoveStep beforeMove;
        if (noted) {
            // As in execute(): the target is already noted, and another candidate has to be
            // recorded before the file moves there.
            beforeMove = [&](const QString &candidate) {
                return candidate == target || m_ledger->moveOutput(job.id, candidate);
            };
        }
        auto placed = moveIntoPlace(staged, target, beforeMove);
        if (!placed) {
            if (noted)
                m_ledger->forget(job.id);
            return std::unexpected(placed.error());
        }
        final = *placed;
    } else {
        // Unlike a single page, the folder gets one try at its name. If the move fails, the note
        // is withdrawn and the staging folder is removed on return.
        auto moved = FileOps::moveNoReplace(staging, target);
        if (!moved) {
            if (noted)
                m_ledger->forget(job.id);
            return std::unexpected(Failure::writeFailed(SkipReason::classify(moved.error(), target)));
        }
        final = target;
    }
    KillPoint::reach("placed");

    ConversionResult result;
    result.outputs = {QUrl::fromLocalFile(final)};
    for (const SourceFile &file : job.sources)
        result.sourceBytes += file.byteSize;
    result.outputBytes = total;
    // Compared with the natural name rather than the target, so a free name chosen before the move
    // counts as renamed too.
    result.renamed = !sameFilePath(final, natural);
    return result;
}

std::expected<void, ConversionExecutor::Failure> ConversionExecutor::ensureFolder(const QString &folder)
{
    if (FileOps::exists(folder))
        return {};
    // With an error code the call reports a folder that cannot be made as a value instead of
    // throwing a filesystem error, and it creates missing parent folders on the way.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(FileName::encode(folder).toStdString()), error);
    if (error)
        return std::unexpected(Failure::writeFailed(SkipReason::classify(SystemError::posix(error.value()), folder)));
    return {};
}

std::expected<void, ConversionExecutor::Failure> ConversionExecutor::verifyOutput(const QString &path, InputKind kind)
{
    struct stat st {};
    // A missing or empty file fails for every kind before any decoder is opened.
    if (::stat(FileName::encode(path).constData(), &st) != 0 || st.st_size <= 0)
        return std::unexpected(Failure::verificationFailed());
    bool passes = false;
    switch (kind) {
    case InputKind::image:
        passes = verifyImage(path);
        break;
    case InputKind::pdf:
        // A file whose pages cannot be counted is treated as having 0 pages and fails.
        passes = PDFPipeline::pageCount(QUrl::fromLocalFile(path)).value_or(0) >= 1;
        break;
    case InputKind::video:
    case InputKind::audio:
        // Media has a check with its own result, so it returns here and does not use `passes`.
        return verifyMedia(path, kind);
    }
    if (!passes)
        return std::unexpected(Failure::verificationFailed());
    return {};
}

std::expected<void, ConversionExecutor::Failure> ConversionExecutor::verifyMedia(const QString &path, InputKind kind)
{
    if (!VideoPipeline::isPlayableOutput(path, kind == InputKind::audio))
        return std::unexpected(Failure::verificationFailed());
    return {};
}

// Tells whether an output that is no smaller may be dropped in favour of the source. That is right
// only if the source already gives what the recipe asks for, so each test below looks for a reason
// why the output is wanted in spite of its size.
bool ConversionExecutor::shouldDiscardLargerOutput(const ConversionJob &job, const SourceFile &source)
{
    // The sources of a merge cannot stand in for the one document that was asked for.
    if (job.recipe.merge == ConvertRecipe::Merge::allIntoOnePDF)
        return false;
    // The output is in another format, and the source cannot replace it however small it is.
    if (!job.keepsSourceFormat())
        return false;
    if ((job.kind == InputKind::video || job.kind == InputKind::audio) && job.videoPlan) {
        const VideoPlan &plan = *job.videoPlan;
        // Null when the video is not re-encoded, which the tests below rely on.
        const VideoPlan::Video *video = plan.mode.reencoded();
        const bool audioReencoded = std::holds_alternative<VideoPlan::Audio::Reencode>(plan.audio.value);
        // Nothing is re-encoded, so the job does not try to save space and a slightly larger file
        // is no reason to drop it.
        if (!video && !audioReencoded)
            return false;
        // ProRes is a high-bitrate editing codec; whoever asks for it expects a large file.
        if (video && MediaVocabulary::isProResCodec(video->codec))
            return false;
        // PCM and FLAC hold lossless audio, so growth over a lossy source is normal and says
        // nothing against the output.
        if (MediaVocabulary::isPCMContainer(plan.container) || plan.container == u"org.xiph.flac")
            return false;
    }
    // The recipe removes metadata. If the source holds a location, keeping the source would keep
    // that location too, so the larger output is preferred. Without one, the smaller source may
    // stay.
    if (job.recipe.metadata != ConvertRecipe::Metadata::keepAll)
        return !hasLocationMetadata(source.url.toLocalFile(), job.kind);
    return true;
}

bool ConversionExecutor::hasLocationMetadata(const QString &path, InputKind kind)
{
    // Only a plain file is opened: a pipe put in a source's place would hold its reader until
    // something writes to it, which may be never.
    struct stat info {};
    if (::stat(FileName::encode(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    switch (kind) {
    case InputKind::image: {
        const auto type = UTType::forFile(path);
        // The reader is told whether the source is a raw image; a file of unknown type is read as
        // an ordinary one.
        const auto header = ImageLibrary::readHeader(path, type && type->conforms(UTType::rawImage()));
        return header && header->hasGPS;
    }
    case InputKind::pdf:
        return false;
    case InputKind::video:
    case InputKind::audio:
        return VideoPipeline::hasLocationMetadata(path);
    }
    return false;
}

// Moves the staged file to the target or, while names turn out to be taken, to the next free one,
// and returns the path it got. Existing files are not replaced. On failure the file stays at its
// staging path, and the caller cleans up.
std::expected<QString, ConversionExecutor::Failure> ConversionExecutor::moveIntoPlace(const QString &stagingPath,
                                                                                      const QString &target,
                                                                                      const MoveStep &beforeMove)
{
    QString candidate = target;
    // At most eight names are tried, so a folder where names keep being taken ends in a failure
    // rather than an endless loop.
    for (int tried = 1;; ++tried) {
        bool taken = FileOps::exists(candidate);
        if (!taken) {
            // Called before each move and with the very name about to be used, so that a run
            // killed in between leaves a note that points to the right place.
            if (beforeMove && !beforeMove(candidate))
                return std::unexpected(Failure::writeFailed(SkipReason::destinationUnavailable()));
            auto moved = FileOps::moveNoReplace(stagingPath, candidate);
            if (moved)
                return candidate;
            // EEXIST means that the name was taken between the check and the move, and only this
            // leads to another try. Any other error, such as a full disk or missing permission,
            // would be the same under the next name.
            if (moved.error().domain != SystemError::Domain::posix || moved.error().code != EEXIST)
                return std::unexpected(Failure::writeFailed(SkipReason::classify(moved.error(), target)));
            taken = true;
        }
        if (tried >= 8)
            return std::unexpected(Failure::writeFailed(SkipReason::destinationUnavailable()));
        // The search goes on from the name just refused, not from the first target.
        candidate = uniqueOutputURL(candidate, PathClaims());
    }
}

std::optional<ConversionExecutor::FileDates> ConversionExecutor::readFileDates(const QString &path)
{
    struct stat st {};
    if (::stat(FileName::encode(path).constData(), &st) != 0)
        return std::nullopt;
    FileDates dates;
    // Asked by the name's bytes: Qt's own file classes cannot name a file whose name is not UTF-8.
    struct statx born {};
    // Not every file system keeps a birth time, and statx() can succeed without one. The mask
    // tells whether the field was filled; if not, only the modification time is returned.
    if (::statx(AT_FDCWD, FileName::encode(path).constData(), 0, STATX_BTIME, &born) == 0 && (born.stx_mask & STATX_BTIME))
        dates.created = QDateTime::fromMSecsSinceEpoch(qint64(born.stx_btime.tv_sec) * 1000 + born.stx_btime.tv_nsec / 1000000);
    // Kept as seconds and nanoseconds, because a QDateTime would cut it to milliseconds.
    dates.modified = FileTime{qint64(st.st_mtim.tv_sec), qint32(st.st_mtim.tv_nsec)};
    return dates;
}

void ConversionExecutor::applyFileDates(const FileDates &dates, const QString &path)
{
    // A creation date cannot be set on Linux. The modification time is carried whole: a copy
    // rounded to the millisecond would look newer or older than its source to other tools.
    if (!dates.modified)
        return;
    // The first entry is the access time, which UTIME_OMIT leaves as it is; the second is the
    // modification time. The result is not checked, so a file system that refuses the change does
    // not fail a finished job.
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(dates.modified->seconds), long(dates.modified->nanoseconds)}};
    ::utimensat(AT_FDCWD, FileName::encode(path).constData(), times, 0);
}

} // namespace Tamble
