#pragma once

#include "engine/conversion_job.h"
#include "platform/enum_names.h"
#include "recipes/skip_reason.h"
#include "store/run_report.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <expected>
#include <functional>
#include <memory>

namespace Tamble {

class ConversionHistory;
class PresetStore;
class QueueModel;
class UserDefaults;

// Why the action converted nothing, or gave up waiting.
enum class ConvertFilesError {
    notReady,           // the program was never set up (onboarding not completed)
    noFiles,            // no given item is a file
    nothingToConvert,   // planning made no job
    presetDoesNotApply, // the preset takes none of the files
    busy,               // the window's queue is running a batch
    timedOut,           // the run did not finish within the time limit
};

template <>
struct EnumNames<ConvertFilesError>
{
    static constexpr std::array<std::pair<ConvertFilesError, const char *>, 6> cases{{
        {ConvertFilesError::notReady, "notReady"},
        {ConvertFilesError::noFiles, "noFiles"},
        {ConvertFilesError::nothingToConvert, "nothingToConvert"},
        {ConvertFilesError::presetDoesNotApply, "presetDoesNotApply"},
        {ConvertFilesError::busy, "busy"},
        {ConvertFilesError::timedOut, "timedOut"},
    }};
};

// The message of an error in the current language.
QString localizedMessage(ConvertFilesError error);

// Converts given files with one preset on a queue of its own, the window's queue untouched, and
// hands back what the run wrote. Main thread; waits by turning the event loop, never blocking it.
class ConvertFilesAction : public QObject
{
    Q_OBJECT
public:
    struct Done
    {
        QList<QUrl> outputs; // the run's outputs, in order
        QString dialog;      // what to tell the user
        bool operator==(const Done &) const = default;
    };
    using Result = std::expected<Done, ConvertFilesError>;

    // A given file, or one found in a given folder, that gave no output, and why; or whose output
    // missed its byte budget, and what it settled on.
    struct FileProblem
    {
        QUrl source;
        std::optional<SkipReason> reason; // none for an output over its budget
        std::optional<ConversionResult::ShortOfTarget> shortOfTarget;
        bool operator==(const FileProblem &) const = default;

        // What the user is told of the file.
        QString text() const;
    };

    // The wait limit for a run of this estimated cost (seconds of work), counted in fifths of a
    // second: max(3 x cost, 600) seconds' worth.
    static qint64 pollBudget(double estimatedCost);
    static constexpr int kPollIntervalMs = 200;
    // "Converted n files." in the form of n or, with skips, "... skipped m.".
    static QString doneDialog(const RunReport &report);

    // Over the given store, history and defaults; the shared ones stand in for those not given.
    explicit ConvertFilesAction(PresetStore *store = nullptr, ConversionHistory *history = nullptr,
                                UserDefaults *defaults = nullptr, QObject *parent = nullptr);
    ~ConvertFilesAction() override;

    // Starts the action; `finished` is called once, on the main thread. `files` holds one URL per
    // given item; an item without a file URL is an empty or non-file URL.
    void perform(const QList<QUrl> &files, const QUuid &presetID, std::function<void(Result)> finished);

    // The wait limit, in fifths of a second, for a run of a given cost; `pollBudget` unless a test
    // says otherwise. At the limit the run is stopped, and the action ends once it is recorded.
    std::function<qint64(double)> pollBudgetFor = &pollBudget;
    // Whether the private queue gives the memory a finished run freed back to the system; a
    // process that ends with the action turns it off (see QueueModel::setReleasesRunMemory).
    bool releasesRunMemory = true;
    // Told, before anything is converted, the name of a given folder that held more files than
    // one scan takes (the rest are left out).
    std::function<void(const QString &folderName)> onCeiling;

    // The private queue, from the intake on.
    QueueModel *queue() const { return m_queue.get(); }

    // Every file of the private queue that was skipped or failed, in queue order, each reason once
    // per file; empty before the intake.
    QList<FileProblem> problems() const;
    // The folder whose scan stopped at the ceiling of files taken at once, if one did.
    const std::optional<QString> &ceilingFolderName() const { return m_ceilingFolderName; }
    // Whether the file was skipped because its work is already done, which is no failure.
    static bool isAlreadyDone(const SkipReason &reason);

private:
    void decide();
    void waitForReport(double estimatedCost);
    void stopAtWaitLimit();
    void takeReport();
    void finish(Result result);

    PresetStore *m_store;
    ConversionHistory *m_history;
    UserDefaults *m_defaults;
    std::unique_ptr<QueueModel> m_queue;
    QUuid m_presetID;
    std::function<void(Result)> m_finished;
    QTimer m_waitLimit;
    std::optional<QString> m_ceilingFolderName;
    bool m_stoppedAtWaitLimit = false;
};

} // namespace Tamble
