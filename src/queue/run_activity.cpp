/*
 * Tracks each job from converting to landed and keeps a running weighted sum of the work done.
 * Each step adds only the difference between the job's share before and after it, so the sum is
 * never recounted except when new weights arrive.
 */
#include "queue/run_activity.h"

#include <algorithm>

namespace Tamble {

void RunActivity::begin(const QUuid &job)
{
    if (m_landed.contains(job) || m_converting.contains(job))
        return;
    m_converting.insert(job);
    Q_EMIT changed(job);
}

void RunActivity::advance(const QUuid &job, double fraction)
{
    // A comparison that also refuses NaN.
    if (!(fraction > m_fractions.value(job, 0)))
        return;
    // Taken before the fraction changes: a job of weight 4 going from 0.25 to 0.5 has shares 1 and
    // 2, so 1 is added.
    const double before = share(job);
    m_fractions.insert(job, std::min(fraction, 1.0));
    m_weightedDone += share(job) - before;
    Q_EMIT changed(job);
}

void RunActivity::land(const QUuid &job, const ConversionOutcome &outcome)
{
    const double before = share(job);
    m_converting.remove(job);
    m_fractions.remove(job);
    m_landed.insert(job, outcome);
    m_weightedDone += share(job) - before;
    Q_EMIT changed(job);
}

void RunActivity::reset()
{
    if (m_converting.isEmpty() && m_landed.isEmpty() && m_fractions.isEmpty())
        return;
    m_converting.clear();
    m_landed.clear();
    m_fractions.clear();
    // The weights stay; only progress is forgotten.
    m_weightedDone = 0;
    Q_EMIT changed(QUuid());
}

void RunActivity::setWeights(QHash<QUuid, double> weights)
{
    m_weights = std::move(weights);
    // Summed afresh, so that rounding never gathers across runs and replans.
    double done = 0;
    for (auto it = m_landed.cbegin(); it != m_landed.cend(); ++it)
        done += share(it.key());
    for (auto it = m_fractions.cbegin(); it != m_fractions.cend(); ++it) {
        // A landed job can have a fraction again after a late advance(); its full weight is
        // already in the sum.
        if (!m_landed.contains(it.key()))
            done += share(it.key());
    }
    m_weightedDone = done;
}

double RunActivity::share(const QUuid &job) const
{
    const double weight = m_weights.value(job, 0);
    return m_landed.contains(job) ? weight : weight * m_fractions.value(job, 0);
}

} // namespace Tamble
