#include "queue/run_activity.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <limits>

using namespace Tamble;

TEST(RunActivity, FractionsOnlyRiseAndStayWithinOne)
{
    struct Case
    {
        const char *what;
        QList<double> steps;
        std::optional<double> stored;
    };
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
    EXPECT_FALSE(activity.isConverting(job));
    EXPECT_FALSE(activity.fractions().contains(job));
    EXPECT_TRUE(activity.hasLanded(job));

    // A late start event leaves it landed.
    activity.begin(job);
    EXPECT_FALSE(activity.isConverting(job));

    const int before = int(changes.count());
    activity.reset();
    EXPECT_EQ(changes.count(), before + 1);
    EXPECT_TRUE(activity.landed().isEmpty());
    EXPECT_TRUE(activity.converting().isEmpty());
}
