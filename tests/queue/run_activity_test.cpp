/*
 * Checks that a run's progress record stays consistent while jobs begin, advance, land and are
 * forgotten. Two tests pin down single rules: fractions are capped and do not fall, landing holds
 * until a reset, and a reset with nothing to forget is silent. The last test makes the same calls
 * in random order and compares the running weighted sum with one computed from scratch.
 */
#include "queue/run_activity.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <limits>
#include <random>

using namespace Tamble;

TEST(RunActivity, FractionsOnlyRiseAndStayWithinOne)
{
    struct Case
    {
        const char *what;
        QList<double> steps;
        std::optional<double> stored;
    };
    // A case without a stored value expects no entry at all, not an entry of zero. The NaN case
    // stores 0.4 first, so the refused step has to leave that value as it was.
    const QList<Case> cases{
        {"never down", {0.3, 0.2}, 0.3},
        {"capped", {1.7}, 1.0},
        {"zero makes no entry", {0.0}, std::nullopt},
        {"negative makes no entry", {-0.5}, std::nullopt},
        {"NaN is refused", {0.4, std::numeric_limits<double>::quiet_NaN()}, 0.4},
    };
    for (const Case &c : cases) {
        RunActivity activity;
        const QUuid job = QUuid::createUuid();
        for (double step : c.steps)
            activity.advance(job, step);
        if (c.stored)
            EXPECT_DOUBLE_EQ(activity.fractions().value(job), *c.stored) << c.what;
        else
            EXPECT_FALSE(activity.fractions().contains(job)) << c.what;
    }
}

TEST(RunActivity, ALandedJobStaysLandedAndResetAnnouncesOnlyAChange)
{
    RunActivity activity;
    const QUuid job = QUuid::createUuid();
    QSignalSpy changes(&activity, &RunActivity::changed);

    activity.reset();
    EXPECT_EQ(changes.count(), 0) << "nothing to forget";

    activity.begin(job);
    activity.advance(job, 0.6);
    activity.land(job, ConversionOutcome::skipped(SkipReason::permissionDenied()));
    EXPECT_FALSE(activity.converting().contains(job));
    EXPECT_FALSE(activity.fractions().contains(job));
    EXPECT_TRUE(activity.landed().contains(job));

    // A late start event leaves it landed.
    activity.begin(job);
    EXPECT_FALSE(activity.converting().contains(job));

    // The events above may have announced themselves, so the reset is measured against the count
    // so far.
    const int before = int(changes.count());
    activity.reset();
    EXPECT_EQ(changes.count(), before + 1);
    EXPECT_TRUE(activity.landed().isEmpty());
    EXPECT_TRUE(activity.converting().isEmpty());
}

// The weighted sum is kept step by step; after any sequence of events and reweighings it equals the
// sum counted afresh from the landed jobs and the fractions.
TEST(RunActivity, TheWeightedSumEqualsAFullRecountAfterAnySequenceOfEvents)
{
    QList<QUuid> jobs;
    for (int i = 0; i < 12; ++i)
        jobs.append(QUuid::createUuid());
    const auto recount = [](const RunActivity &activity, const QHash<QUuid, double> &weights) {
        double done = 0;
        for (auto it = weights.cbegin(); it != weights.cend(); ++it) {
            if (activity.landed().contains(it.key()))
                done += it.value();
            else
                done += it.value() * activity.fraction(it.key());
        }
        return done;
    };
    for (unsigned seed = 1; seed <= 20; ++seed) {
        // A seed gives the same sequence on each run, so the seed and step in a failure message
        // are enough to replay it.
        std::mt19937 random(seed);
        const auto pick = [&](int n) { return int(random() % unsigned(n)); };
        RunActivity activity;
        QHash<QUuid, double> weights;
        for (int step = 0; step < 400; ++step) {
            // Mostly the run's own events, now and then a replan (jobs gone, new, costlier) or a reset.
            const QUuid &job = jobs[pick(int(jobs.size()))];
            // Of 20 draws, on average one replans, three begin, four land and eleven advance. A
            // reset needs a further one-in-five draw, so it comes about once in 100 steps.
            switch (pick(20)) {
            case 0:
                weights.clear();
                for (const QUuid &id : jobs) {
                    if (pick(4) != 0)
                        weights.insert(id, 0.05 + pick(100) / 7.0);
                }
                activity.setWeights(weights);
                break;
            case 1:
                if (pick(5) == 0)
                    activity.reset();
                break;
            case 2:
            case 3:
            case 4:
                activity.begin(job);
                break;
            case 5:
            case 6:
            case 7:
            case 8:
                activity.land(job, ConversionOutcome::converted({}));
                break;
            default:
                // Steps run from 0.0 to 1.1, so repeats, falls and values above one all come up.
                activity.advance(job, pick(12) / 10.0);
                break;
            }
            // The tolerance covers rounding, since the two sums are added up in different orders.
            ASSERT_NEAR(activity.weightedDone(), recount(activity, weights), 1e-9) << "seed " << seed << " step " << step;
        }
    }
}
