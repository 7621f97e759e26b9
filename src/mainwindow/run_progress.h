#pragma once

#include "queue/queue_model.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Tamble {

// The run progress strip's figures while a run is in progress: the run's weighted fraction, its
// whole percent, the headline "n of m · p %", and the second line with the file being converted
// and the time left, which the strip asks for once a second. The estimate counts from the start of
// the run (`restart()`). Main thread.
class RunProgress : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Tamble::QueueModel *queue READ queue WRITE setQueue NOTIFY queueChanged)
    Q_PROPERTY(int completed READ completed WRITE setCompleted NOTIFY changed)
    Q_PROPERTY(int total READ total WRITE setTotal NOTIFY changed)
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    Q_PROPERTY(int percent READ percent NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
public:
    explicit RunProgress(QObject *parent = nullptr);

    QueueModel *queue() const { return m_queue; }
    void setQueue(QueueModel *queue);
    int completed() const { return m_completed; }
    void setCompleted(int completed);
    int total() const { return m_total; }
    void setTotal(int total);

    double fraction() const;
    int percent() const { return percent(fraction()); }
    QString headline() const;
    QString progressText() const;

    // Sets the estimate's clock to the start of the queue's run (now when it has none), so a strip
    // shown again during a run keeps its estimate.
    Q_INVOKABLE void restart();
    // The second line now.
    Q_INVOKABLE QString subtitle() const { return subtitle(QDateTime::currentDateTimeUtc()); }
    QString subtitle(const QDateTime &at) const;
    const QDateTime &startedAt() const { return m_startedAt; }

    // The whole percent of a fraction: 0 up to 0, halves away from zero, at most 100.
    static int percent(double fraction);
    // "about … left" once more than 2 s went by, more than 4 % is done and at least a second is left.
    static QString remainingText(double fraction, double elapsedSeconds);

Q_SIGNALS:
    void queueChanged();
    void changed();

private:
    // The queue's run moves several times per finished job (its progress, its end, the next start,
    // the count): the figures are announced once for all that happened in one turn of the event loop.
    void scheduleChanged();

    QPointer<QueueModel> m_queue;
    bool m_changeScheduled = false;
    QList<QMetaObject::Connection> m_connections;
    int m_completed = 0;
    int m_total = 0;
    QDateTime m_startedAt = QDateTime::currentDateTimeUtc();
};

} // namespace Tamble
