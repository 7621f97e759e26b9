#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace Tamble {

// The persistent record of one job of a run, or of one source that planning set aside. Made with
// all its values at once; afterwards only `outputPaths`, `undone` and `revertedPaths` change.
// Records are compared by identity, never by field.
class ConversionRecord : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUuid batchID READ batchID CONSTANT)
    Q_PROPERTY(QUuid jobID READ jobID CONSTANT)
    Q_PROPERTY(QString presetName READ presetName CONSTANT)
    Q_PROPERTY(QStringList sourcePaths READ sourcePaths CONSTANT)
    Q_PROPERTY(QStringList outputPaths READ outputPaths WRITE setOutputPaths NOTIFY outputPathsChanged)
    Q_PROPERTY(QStringList trashedPaths READ trashedPaths CONSTANT)
    Q_PROPERTY(qint64 sourceBytes READ sourceBytes CONSTANT)
    Q_PROPERTY(qint64 outputBytes READ outputBytes CONSTANT)
    Q_PROPERTY(QDateTime timestamp READ timestamp CONSTANT)
    Q_PROPERTY(bool undone READ undone WRITE setUndone NOTIFY undoneChanged)
    Q_PROPERTY(QStringList revertedPaths READ revertedPaths NOTIFY revertedPathsChanged)

public:
    ConversionRecord(const QUuid &batchID, const QUuid &jobID, const QString &presetName,
                     const QStringList &sourcePaths, const QStringList &outputPaths, const QStringList &trashedPaths,
                     qint64 sourceBytes, qint64 outputBytes, const std::optional<QString> &skipReasonRaw,
                     const QDateTime &timestamp, bool undone, const QStringList &revertedPaths = {},
                     QObject *parent = nullptr);

    QUuid batchID() const { return m_batchID; }
    QUuid jobID() const { return m_jobID; }
    QString presetName() const { return m_presetName; }
    QStringList sourcePaths() const { return m_sourcePaths; }
    QStringList outputPaths() const { return m_outputPaths; }
    QStringList trashedPaths() const { return m_trashedPaths; }
    qint64 sourceBytes() const { return m_sourceBytes; }
    qint64 outputBytes() const { return m_outputBytes; }
    // The stable string of the skip reason; none for a converted job.
    std::optional<QString> skipReasonRaw() const { return m_skipReasonRaw; }
    QDateTime timestamp() const { return m_timestamp; }
    bool undone() const { return m_undone; }
    // The output and trashed paths an undo has already dealt with (outputs sent to the Trash or found
    // gone, originals put back), so that a retried undo never touches them again.
    QStringList revertedPaths() const { return m_revertedPaths; }
    bool isReverted(const QString &path) const { return m_revertedPaths.contains(path); }

    // A record is converted exactly when it carries no skip reason.
    bool isConverted() const { return !m_skipReasonRaw.has_value(); }
    // A record that failed to convert, as the result card counts it: not converted, and its reason is
    // a failure or unknown (not a file left out by choice).
    bool isFailed() const { return isFailedReason(m_skipReasonRaw); }
    static bool isFailedReason(const std::optional<QString> &skipReasonRaw);

    void setOutputPaths(const QStringList &paths);
    // The job wrote its outputs, yet they could not be delivered as asked and are gone: it failed.
    void markFailed(const QString &skipReasonRaw);
    void setUndone(bool undone);
    void markReverted(const QString &path);

Q_SIGNALS:
    void outputPathsChanged();
    void undoneChanged();
    void revertedPathsChanged();
    void modified(Tamble::ConversionRecord *record);

private:

    QUuid m_batchID;
    QUuid m_jobID;
    QString m_presetName;
    QStringList m_sourcePaths;
    QStringList m_outputPaths;
    QStringList m_trashedPaths;
    qint64 m_sourceBytes = 0;
    qint64 m_outputBytes = 0;
    std::optional<QString> m_skipReasonRaw;
    QDateTime m_timestamp;
    bool m_undone = false;
    QStringList m_revertedPaths;
};

} // namespace Tamble
