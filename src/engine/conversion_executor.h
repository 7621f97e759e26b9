#pragma once

#include "engine/conversion_job.h"
#include "engine/job_work.h"
#include "engine/replacement_ledger.h"
#include "pipelines/image/image_pipeline.h"
#include "pipelines/media/video_pipeline.h"
#include "pipelines/pdf/pdf_pipeline.h"
#include "platform/system_error.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>

namespace Tamble {

// Carries out one planned job: writes its output to a hidden staging file beside the destination,
// checks it, and moves it into place under a free name, never over an existing file; stamps it,
// gives it the source's dates and sends the original to the Trash when the recipe replaces
// originals. Every way out but a successful move removes the staging file. Holds no state: one
// value serves any number of jobs at once, each on its own thread.
class ConversionExecutor
{
public:
    // What a pipeline step reports about the staged file.
    struct WrittenOutput
    {
        qint64 byteCount = 0;
        std::optional<bool> reachedTarget; // present when a byte budget was searched
        QList<QUrl> unusableSources;       // sources a merged PDF could not use
        std::optional<int> settledQuality;  // percent, after an image byte-budget search
        std::optional<int> settledLongEdge; // pixels, after a byte-budget search
        std::optional<int> settledBitrate;  // bits per second, video
        std::optional<SkipReason> note;

        bool operator==(const WrittenOutput &) const = default;
    };

    // The executor's own failures.
    struct Failure
    {
        struct WriteFailed
        {
            SkipReason reason; // classified for the failing step's path, or destinationUnavailable
            bool operator==(const WriteFailed &) const = default;
        };
        struct NoPipelineForKind
        {
            InputKind kind;
            bool operator==(const NoPipelineForKind &) const = default;
        };
        struct UnreadableSource { bool operator==(const UnreadableSource &) const = default; };
        struct VerificationFailed { bool operator==(const VerificationFailed &) const = default; };

        std::variant<WriteFailed, NoPipelineForKind, UnreadableSource, VerificationFailed> value;

        static Failure writeFailed(SkipReason reason) { return {WriteFailed{std::move(reason)}}; }
        static Failure noPipelineForKind(InputKind kind) { return {NoPipelineForKind{kind}}; }
        static Failure unreadableSource() { return {UnreadableSource{}}; }
        static Failure verificationFailed() { return {VerificationFailed{}}; }
        bool operator==(const Failure &) const = default;
    };

    // Everything a job can end with other than an outcome: the executor's failures, the
    // pipelines' failures as they reported them, a system failure, or cancellation.
    struct Error
    {
        struct Cancelled { bool operator==(const Cancelled &) const = default; };
        std::variant<Failure, ImagePipeline::Failure, VideoPipeline::Failure, PDFPipeline::Failure, SystemError,
                     Cancelled>
            value;

        Error(Failure failure) : value(std::move(failure)) {}
        Error(ImagePipeline::Failure failure) : value(failure) {}
        Error(VideoPipeline::Failure failure) : value(std::move(failure)) {}
        Error(PDFPipeline::Failure failure) : value(failure) {}
        Error(SystemError error) : value(std::move(error)) {}
        static Error cancelled() { return Error(Cancelled{}); }
        // The job was stopped rather than failing: Cancelled, or a pipeline that saw the stop request.
        bool isCancellation() const;

    private:
        explicit Error(Cancelled c) : value(c) {}
    };

    template <typename T>
    using Result = std::expected<T, Error>;
    using ProgressCallback = JobWork::Progress;
    using MayFinish = JobWork::MayFinish;
    // Writes a job's output at the staging path; the real pipelines unless a stand-in is given.
    using PipelineStep = std::function<Result<WrittenOutput>(const ConversionJob &, const SourceFile &source,
                                                             const QString &stagingPath, const ProgressCallback &,
                                                             std::stop_token)>;

    // A source's dates. Linux can read a creation date (where the file system keeps one) but
    // cannot set it, so only the modification date is carried to an output.
    struct FileTime
    {
        qint64 seconds = 0; // since the epoch
        qint32 nanoseconds = 0;
        bool operator==(const FileTime &) const = default;
    };
    struct FileDates
    {
        std::optional<QDateTime> created;
        std::optional<FileTime> modified; // to the nanosecond, as the file system keeps it
        bool isEmpty() const { return !created && !modified; }
        bool operator==(const FileDates &) const = default;
    };

    ConversionExecutor() = default;
    explicit ConversionExecutor(PipelineStep pipeline) : m_pipeline(std::move(pipeline)) {}

    // Notes the originals this executor's jobs replace in the run's ledger before they move; a
    // job without a ledger (a history in memory, which a restart loses anyway) notes nothing.
    ConversionExecutor &notingReplacementsIn(std::shared_ptr<const ReplacementLedger> ledger)
    {
        m_ledger = std::move(ledger);
        return *this;
    }

    // The job's outcome: converted, or skipped for a missed budget (targetUnreachable) or an
    // output no smaller than its source (alreadySmallEnough). Fails with Error.
    Result<ConversionOutcome> execute(const ConversionJob &job, const ProgressCallback &onProgress,
                                      std::stop_token stop = {}, const MayFinish &mayFinish = {}) const;

    // The pipeline step: writes the job's output at the staging path.
    Result<WrittenOutput> runPipeline(const ConversionJob &job, const SourceFile &source, const QString &stagingPath,
                                      const ProgressCallback &onProgress, std::stop_token stop) const;
    // An image byte-budget search whose chosen encoding is written at the staging path.
    static Result<WrittenOutput> searchTargetSize(const ImagePipeline::Request &request, qint64 targetBytes,
                                                  const QString &stagingPath, std::stop_token stop);
    // A video or audio job's output at the staging path: one transcode by the job's plan, or the
    // bitrate search when the job has a byte budget.
    static Result<WrittenOutput> convertMedia(const ConversionJob &job, const SourceFile &source,
                                              const QString &stagingPath, const ProgressCallback &onProgress,
                                              std::stop_token stop);
    // A merged PDF of all the job's sources, in order, at the staging path.
    static Result<WrittenOutput> mergePDF(const ConversionJob &job, const QString &stagingPath, std::stop_token stop);
    // The source PDF written again at the staging path through the recipe's profile.
    static Result<WrittenOutput> rewritePDF(const ConversionJob &job, const SourceFile &source,
                                            const QString &stagingPath, std::stop_token stop);
    // A PDF turned into one image per page, placed by itself once `mayFinish` allows it.
    Result<ConversionResult> convertPDFPages(const ConversionJob &job, const ProgressCallback &onProgress,
                                             std::stop_token stop, const MayFinish &mayFinish = {}) const;

    // The hidden name a job's output is staged under: ".tamble-<UUID>.tmp.<extension>".
    static QString stagingFileName(const QString &plannedPath);
    static std::expected<void, Failure> ensureFolder(const QString &folder);
    static std::expected<void, Failure> verifyOutput(const QString &path, InputKind kind);
    // A staged video or audio file plays: it has a duration, a track of its kind and, for video, a
    // picture that decodes.
    static std::expected<void, Failure> verifyMedia(const QString &path, InputKind kind);
    static bool shouldDiscardLargerOutput(const ConversionJob &job, const SourceFile &source);
    static bool hasLocationMetadata(const QString &path, InputKind kind);
    // Asked before the staged file is moved to a name; false stops the move.
    using MoveStep = std::function<bool(const QString &candidate)>;
    // Moves the staged file to the target or, when that is taken, to the next free name (eight
    // names at most); returns where it ended up.
    static std::expected<QString, Failure> moveIntoPlace(const QString &stagingPath, const QString &target,
                                                         const MoveStep &beforeMove = {});
    static std::optional<FileDates> readFileDates(const QString &path);
    static void applyFileDates(const FileDates &dates, const QString &path);

private:
    PipelineStep m_pipeline;
    std::shared_ptr<const ReplacementLedger> m_ledger;
};

} // namespace Tamble
