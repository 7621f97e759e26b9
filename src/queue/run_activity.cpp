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
    m_fractions.insert(job, std::min(fraction, 1.0));
    Q_EMIT changed(job);
}

void RunActivity::land(const QUuid &job, const ConversionOutcome &outcome)
{
    m_converting.remove(job);
    m_fractions.remove(job);
    m_landed.insert(job, outcome);
    Q_EMIT changed(job);
}

void RunActivity::reset()
{
    if (m_converting.isEmpty() && m_landed.isEmpty() && m_fractions.isEmpty())
        return;
    m_converting.clear();
    m_landed.clear();
    m_fractions.clear();
    Q_EMIT changed(QUuid());
}

} // namespace Tamble
