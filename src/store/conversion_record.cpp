/*
 * Holds the values of one history record and announces changes to them. The setters share one
 * pattern: the value is stored first, then the property's own signal is sent, then modified with
 * the record itself, so receivers of either signal already read the new value.
 */
#include "store/conversion_record.h"

#include "recipes/skip_reason.h"

namespace Tamble {

ConversionRecord::ConversionRecord(const QUuid &batchID, const QUuid &jobID, const QString &presetName,
                                   const QStringList &sourcePaths, const QStringList &outputPaths,
                                   const QStringList &trashedPaths, qint64 sourceBytes, qint64 outputBytes,
                                   const std::optional<QString> &skipReasonRaw, const QDateTime &timestamp,
                                   bool undone, const QStringList &revertedPaths, QObject *parent)
    : QObject(parent), m_batchID(batchID), m_jobID(jobID), m_presetName(presetName), m_sourcePaths(sourcePaths),
      m_outputPaths(outputPaths), m_trashedPaths(trashedPaths), m_sourceBytes(sourceBytes),
      m_outputBytes(outputBytes), m_skipReasonRaw(skipReasonRaw), m_timestamp(timestamp), m_undone(undone),
      m_revertedPaths(revertedPaths)
{
}

bool ConversionRecord::isFailedReason(const std::optional<QString> &skipReasonRaw)
{
    if (!skipReasonRaw)
        return false;
    const std::optional<SkipReason> reason = SkipReason::fromStableString(*skipReasonRaw);
    // A text that cannot be read back as a reason counts as a failure rather than being passed
    // over.
    return !reason || reason->isFailure();
}

void ConversionRecord::setOutputPaths(const QStringList &paths)
{
    // Setting the same list again is no change and sends no signals.
    if (paths == m_outputPaths)
        return;
    m_outputPaths = paths;
    Q_EMIT outputPathsChanged();
    Q_EMIT modified(this);
}

void ConversionRecord::markFailed(const QString &skipReasonRaw)
{
    m_skipReasonRaw = skipReasonRaw;
    // Paths and bytes are reset together with the reason, so a failed record claims no output; the
    // trashed paths stay.
    m_outputPaths.clear();
    m_outputBytes = 0;
    Q_EMIT outputPathsChanged();
    Q_EMIT modified(this);
}

void ConversionRecord::setUndone(bool undone)
{
    if (undone == m_undone)
        return;
    m_undone = undone;
    Q_EMIT undoneChanged();
    Q_EMIT modified(this);
}

void ConversionRecord::markReverted(const QString &path)
{
    if (m_revertedPaths.contains(path))
        return;
    m_revertedPaths.append(path);
    Q_EMIT revertedPathsChanged();
    Q_EMIT modified(this);
}

} // namespace Tamble
