#pragma once

#include "engine/conversion_job.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QUuid>

namespace Tamble {

// The live progress of the jobs of the current run, which rows and the run bar observe: the jobs
// converting now, the ones that have landed with their outcome, and how far each one has come.
class RunActivity : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const QSet<QUuid> &converting() const { return m_converting; }
    const QHash<QUuid, ConversionOutcome> &landed() const { return m_landed; }
    const QHash<QUuid, double> &fractions() const { return m_fractions; }

    Q_INVOKABLE double fraction(const QUuid &job) const { return m_fractions.value(job, 0); }

    // Marks the job as converting, unless it has landed already.
    void begin(const QUuid &job);
    // Raises the job's fraction to `fraction` (at most 1); never lowers it.
    void advance(const QUuid &job, double fraction);
    // The job has landed: no longer converting, no fraction, its outcome kept.
    void land(const QUuid &job, const ConversionOutcome &outcome);
    // Forgets everything; announces it only when there was something.
    void reset();

    // Each job's share of the run's work; a job not named weighs nothing. The weighted sum of what
    // is done follows every change at once, so reading it costs nothing however long the run.
    void setWeights(QHash<QUuid, double> weights);
    // The weights of the landed jobs plus each converting job's weight times its fraction.
    double weightedDone() const { return m_weightedDone; }

Q_SIGNALS:
    // The given job's state moved; a null id after a reset.
    void changed(const QUuid &job);

private:
    // What the job adds to weightedDone(): its weight once landed, else that part of it done.
    double share(const QUuid &job) const;

    QSet<QUuid> m_converting;
    QHash<QUuid, ConversionOutcome> m_landed;
    QHash<QUuid, double> m_fractions;
    QHash<QUuid, double> m_weights;
    double m_weightedDone = 0;
};

} // namespace Tamble
