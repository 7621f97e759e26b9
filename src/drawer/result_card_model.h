#pragma once

#include "store/run_report.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Tamble {

// What the floating result card shows: the sums of every run shown since it last closed, its
// outputs, the countdown, and while an unattended run is announced, that run's working state.
// The texts the card draws are made here, so the view only lays them out. Main thread.
class ResultCardModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the result card's presenter owns its model")
    Q_PROPERTY(qint64 converted READ converted NOTIFY changed)
    Q_PROPERTY(qint64 skipped READ skipped NOTIFY changed)
    Q_PROPERTY(qint64 failed READ failed NOTIFY changed)
    Q_PROPERTY(qint64 sourceBytes READ sourceBytes NOTIFY changed)
    Q_PROPERTY(qint64 outputBytes READ outputBytes NOTIFY changed)
    Q_PROPERTY(QString presetName READ presetName NOTIFY changed)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY changed)
    Q_PROPERTY(bool isHovered READ isHovered NOTIFY changed)
    Q_PROPERTY(bool countingDown READ countingDown NOTIFY changed)
    Q_PROPERTY(QDateTime countdownStartedAt READ countdownStartedAtValue NOTIFY changed)
    Q_PROPERTY(QList<QUrl> outputs READ outputs NOTIFY changed)
    Q_PROPERTY(bool working READ isWorking NOTIFY changed)
    Q_PROPERTY(int workingFiles READ workingFiles NOTIFY changed)
    Q_PROPERTY(QString workingDuration READ workingDuration NOTIFY changed)
    Q_PROPERTY(double workingFraction READ workingFraction NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString workingTitle READ workingTitle NOTIFY changed)
    Q_PROPERTY(QString workingPercent READ workingPercent NOTIFY changed)
    Q_PROPERTY(QString unconvertedText READ unconvertedText NOTIFY changed)
    Q_PROPERTY(QString beforeText READ beforeText NOTIFY changed)
    Q_PROPERTY(QString afterText READ afterText NOTIFY changed)
    Q_PROPERTY(QString savingText READ savingText NOTIFY changed)
    Q_PROPERTY(QString growthText READ growthText NOTIFY changed)
    Q_PROPERTY(bool grew READ grew NOTIFY changed)
    Q_PROPERTY(double sizeRatio READ sizeRatio NOTIFY changed)
    Q_PROPERTY(bool showsOpen READ showsOpen NOTIFY changed)
public:
    // The announced run: its file count and expected duration are fixed, its fraction only rises.
    struct Working
    {
        int files = 0;
        std::optional<QString> duration;
        double fraction = 0;
        bool operator==(const Working &) const = default;
    };

    using QObject::QObject;

    qint64 converted() const { return m_converted; }
    // The files left out (their reason told), and apart from them those that failed.
    qint64 skipped() const { return m_skipped; }
    qint64 failed() const { return m_failed; }
    qint64 sourceBytes() const { return m_sourceBytes; }
    qint64 outputBytes() const { return m_outputBytes; }
    QString presetName() const { return m_presetName; }
    bool canUndo() const { return m_canUndo; }
    bool isHovered() const { return m_hovered; }
    const std::optional<QDateTime> &countdownStartedAt() const { return m_countdownStartedAt; }
    QDateTime countdownStartedAtValue() const { return m_countdownStartedAt.value_or(QDateTime()); }
    bool countingDown() const { return m_countdownStartedAt.has_value(); }
    const QList<QUrl> &outputs() const { return m_outputs; }
    const std::optional<Working> &working() const { return m_working; }
    bool isWorking() const { return m_working.has_value(); }
    int workingFiles() const { return m_working ? m_working->files : 0; }
    QString workingDuration() const { return m_working ? m_working->duration.value_or(QString()) : QString(); }
    double workingFraction() const { return m_working ? m_working->fraction : 0; }

    // Adds a finished run to the sums; it ends the working state.
    void add(const RunReport &report, const QString &presetName);
    void reset();
    void setHovered(bool hovered);
    void setCountdownStartedAt(const std::optional<QDateTime> &at);
    void setWorking(const std::optional<Working> &working);
    // Raises the working fraction (at most to 1); lower or unreadable values are ignored.
    void raiseWorkingFraction(double fraction);

    // "n files converted".
    QString title() const;
    // The preset and, for a long run, the time it took, joined by " · "; empty without either.
    QString subtitle() const;
    QString workingTitle() const;
    // The working fraction as a whole percent in the system's locale.
    QString workingPercent() const;
    // "n skipped · m failed", each part only when it counts a file; empty when every file converted.
    QString unconvertedText() const;
    QString beforeText() const;
    QString afterText() const;
    QString savingText() const;
    QString growthText() const;
    bool grew() const { return m_sourceBytes < m_outputBytes; }
    // The output's share of the sources for the size bar: 0.02 to 1 (1 without sources).
    double sizeRatio() const;
    // One output that is no zip archive can be opened directly.
    bool showsOpen() const;

    // The kind of thumbnail an output gets from its extension.
    Q_INVOKABLE static QString outputKind(const QUrl &url);

Q_SIGNALS:
    void changed();

private:
    qint64 m_converted = 0;
    qint64 m_skipped = 0;
    qint64 m_failed = 0;
    qint64 m_sourceBytes = 0;
    qint64 m_outputBytes = 0;
    QString m_presetName;
    std::optional<QString> m_elapsed;
    bool m_canUndo = false;
    bool m_hovered = false;
    std::optional<QDateTime> m_countdownStartedAt;
    QList<QUrl> m_outputs;
    std::optional<Working> m_working;
};

} // namespace Tamble
