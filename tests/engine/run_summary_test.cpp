/*
 * Checks that a run summary hands out the results of its converted outcomes alone, in the order of
 * the jobs, and an empty list when every job was skipped.
 */
#include "engine/run_summary.h"

#include <gtest/gtest.h>

using namespace Tamble;

TEST(RunSummary, ResultsAreTheConvertedOutcomesInJobOrder)
{
    auto converted = [](qint64 bytes) {
        ConversionResult result;
        result.outputBytes = bytes;
        return JobOutcome{ConversionJob{}, ConversionOutcome::converted(result)};
    };
    const JobOutcome skipped{ConversionJob{}, ConversionOutcome::skipped(SkipReason::permissionDenied())};

    RunSummary summary;
    summary.outcomes = {skipped, skipped};
    EXPECT_TRUE(summary.results().isEmpty());

    // The sizes 3, 1, 2 are not sorted, so a list ordered by size would fail.
    summary.outcomes = {converted(3), skipped, converted(1), converted(2)};
    QList<qint64> bytes;
    for (const ConversionResult &result : summary.results())
        bytes.append(result.outputBytes);
    EXPECT_EQ(bytes, (QList<qint64>{3, 1, 2}));
}
