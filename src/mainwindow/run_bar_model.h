#pragma once

#include "queue/queue_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Tamble {

// What the run bar at the foot of the main window shows and does, derived from the queue on every
// change: before a run, Clear and Convert (with the reason when Convert cannot run); during a run,
// Stop (or Zipping); after it, the summary with Undo, Reveal and Done. Holds no state of its own.
// Main thread.
class RunBarModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Tamble::QueueModel *queue READ queue WRITE setQueue NOTIFY queueChanged)
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(int completed READ completed NOTIFY changed)
    Q_PROPERTY(int total READ total NOTIFY changed)
    Q_PROPERTY(bool finishedWithOutputs READ finishedWithOutputs NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QString summaryLine READ summaryLine NOTIFY changed)
    Q_PROPERTY(QString blockedReasonKey READ blockedReasonKey NOTIFY changed)
    Q_PROPERTY(QString blockedReason READ blockedReason NOTIFY changed)
    Q_PROPERTY(QString convertTitle READ convertTitle NOTIFY changed)
    Q_PROPERTY(bool convertEnabled READ convertEnabled NOTIFY changed)
    Q_PROPERTY(QString stopTitle READ stopTitle NOTIFY changed)
    Q_PROPERTY(bool stopEnabled READ stopEnabled NOTIFY changed)
    Q_PROPERTY(bool showsUndo READ showsUndo NOTIFY changed)
    Q_PROPERTY(bool showsReveal READ showsReveal NOTIFY changed)
public:
    explicit RunBarModel(QObject *parent = nullptr);

    QueueModel *queue() const { return m_queue; }
    void setQueue(QueueModel *queue);

    // "idle", "running" or "finished".
    QString phase() const;
    int completed() const;
    int total() const;
    // A finished run that converted something and was not stopped.
    bool finishedWithOutputs() const;
    // The finished run's count of converted files; empty in other phases.
    QString headline() const;
    // The saving, the skipped count and a stop, joined by " · "; empty when none applies.
    QString summaryLine() const;
    // Why Convert cannot run: the key of the first reason that applies before a run, else empty.
    QString blockedReasonKey() const;
    QString blockedReason() const;
    QString convertTitle() const;
    bool convertEnabled() const;
    QString stopTitle() const;
    bool stopEnabled() const;
    bool showsUndo() const;
    bool showsReveal() const;

    // Commits waiting inline edits, waits for planning to settle and starts a run under a new batch.
    Q_INVOKABLE void convert();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void undo();
    Q_INVOKABLE void reveal();
    Q_INVOKABLE void clear();

    // The summary line of a finished run's report.
    static QString summaryLine(const RunReport &report);
    // Whether the item takes typed text (a text field or text area), so that Return is its own.
    Q_INVOKABLE static bool takesText(QObject *item);
    // Whether the item uses Return or Space itself (text, a button, a switch, a dropdown, a list),
    // so that Return does not convert while it has the focus.
    Q_INVOKABLE static bool keepsReturn(QObject *item);

Q_SIGNALS:
    void queueChanged();
    void changed();

private:
    const RunReport *report() const;

    QPointer<QueueModel> m_queue;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace Tamble
