// What the history screens say of a run and of its records.
#include "platform/localization.h"
#include "platform/localized_count.h"
#include "recipes/formatting.h"
#include "recipes/skip_reason.h"
#include "settings/history_texts.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Tamble;

namespace {

// A fixed local time in mid-afternoon, handed to the code as the current time. The test dates
// derive from it, so a minute earlier is still the same day whenever the tests run.
const QDateTime kNow(QDate(2026, 3, 18), QTime(15, 0));

// Records that the test owns, made with the values that matter here.
struct Records
{
    // Each record lives on the heap, so the plain pointers that add() returns stay valid while
    // this list grows. They end with the Records object.
    QList<std::shared_ptr<ConversionRecord>> kept;

    ConversionRecord *add(const QStringList &sources, qint64 sourceBytes, qint64 outputBytes,
                          std::optional<QString> skip = std::nullopt, QDateTime at = kNow, bool undone = false,
                          QStringList outputs = {QStringLiteral("/out/a.png")})
    {
        // A skipped record has no output, so the default output path is dropped here and callers
        // need not pass an empty list.
        if (skip)
            outputs.clear();
        kept.append(std::make_shared<ConversionRecord>(QUuid(), QUuid::createUuid(), QStringLiteral("Web"), sources,
                                                       outputs, QStringList(), sourceBytes, outputBytes, skip, at,
                                                       undone));
        return kept.last().get();
    }
};

} // namespace

TEST(HistoryTexts, TheSummaryLineTellsTheSavingOnlyWhenTheRunGotSmaller)
{
    const QString dot = QStringLiteral(" \u00B7 ");
    const struct
    {
        const char *what;
        qint64 source;
        qint64 output;
        bool undone;
        // How many pieces the line splits into at the dots: date, converted count, saving if there
        // is one, failed count. Without a saving there are three.
        int parts;
    } cases[] = {
        {"smaller", 4000, 1000, false, 4},
        {"as large", 4000, 4000, false, 3},
        {"larger", 1000, 4000, false, 3},
        {"smaller, undone", 4000, 1000, true, 4},
    };
    for (const auto &c : cases) {
        // A run of one converted file and one skipped one, as the store sums it up.
        HistoryBatchSummary batch;
        batch.id = QUuid::createUuid();
        batch.presetNames = {QStringLiteral("Web")};
        batch.date = kNow.addSecs(-60);
        // One converted and one failed file account for both records, so nothing is left over that
        // the line would report as skipped.
        batch.recordCount = 2;
        batch.convertedCount = 1;
        batch.failedCount = 1;
        batch.sourceBytes = c.source;
        batch.outputBytes = c.output;
        batch.isUndone = c.undone;
        const QStringList parts = HistoryTexts::summaryLine(batch, kNow).split(dot);
        // Stops the test on a wrong count, since the indexed reads below would otherwise run past
        // the end of the list.
        ASSERT_EQ(parts.size(), c.parts) << c.what;
        EXPECT_EQ(parts[0], formatRecentDate(kNow.addSecs(-60), kNow)) << c.what;
        EXPECT_EQ(parts[1], localizedCount("main.result.converted %lld", 1, 1)) << c.what << ": the converted files only";
        if (c.parts == 4) {
            // 4000 bytes in and 1000 out save 3000, which is 75% of the source.
            EXPECT_EQ(parts[2], formatByteCount(3000) + QStringLiteral(" (75%)")) << c.what;
        }
        EXPECT_EQ(parts.last(), localizedCount("main.result.failed %lld", 1, 1)) << c.what;

        // The detail line repeats the summary and adds the undone mark at its end. The summary
        // itself carries no such mark: the undone case still has four parts.
        const QString detail = HistoryTexts::detailSummaryLine(batch, kNow);
        const QString undoneText = c.undone ? dot + localized("history.undone") : QString();
        EXPECT_EQ(detail, parts.join(dot) + undoneText) << c.what;
    }
}

TEST(HistoryTexts, TheSummaryLineCountsFailuresApartFromSkippedFiles)
{
    const QString dot = QStringLiteral(" \u00B7 ");
    const QString failure = SkipReason::corruptSource().stableString();
    // Matches no reason the program knows. The first case expects such a record to count as
    // failed, together with the corrupt source.
    const QString unknown = QStringLiteral("no.such.reason");
    const QString leftOut = SkipReason::unsupportedType(QStringLiteral("public.plain-text")).stableString();
    const struct
    {
        const char *what;
        QList<std::optional<QString>> reasons; // none: converted
        QStringList tail;                      // after the date and the converted count
    } cases[] = {
        {"every file failed", {failure, unknown}, {localizedCount("main.result.failed %lld", 2, 2)}},
        {"skipped and failed", {std::nullopt, leftOut, leftOut, failure},
         {localizedCount("main.result.skipped %lld", 2, 2), localizedCount("main.result.failed %lld", 1, 1)}},
        {"only skipped", {leftOut}, {localizedCount("main.result.skipped %lld", 1, 1)}},
        {"every file converted", {std::nullopt}, {}},
    };
    for (const auto &c : cases) {
        Records records;
        // Both counts come from the records' own answers, so the test covers how a stored reason
        // is classified as well as how the line is worded.
        qsizetype converted = 0;
        qsizetype failed = 0;
        for (const auto &reason : c.reasons) {
            const ConversionRecord *record = records.add({QStringLiteral("/in/a.jpg")}, 100, 100, reason);
            converted += record->isConverted() ? 1 : 0;
            failed += record->isFailed() ? 1 : 0;
        }
        HistoryBatchSummary summary;
        summary.date = kNow;
        // No skipped count is set. In the mixed case the expected two skipped files are what
        // remains of four records after one converted and one failed.
        summary.recordCount = c.reasons.size();
        summary.convertedCount = converted;
        summary.failedCount = failed;
        // Equal sizes keep the saving out of the line. With no converted file both are zero, and
        // the line must still come out without a saving.
        summary.sourceBytes = summary.outputBytes = 100 * converted;
        // The converted count is part of every expected line, even when it is zero, as in the
        // cases where all files failed or were skipped.
        const QStringList head{formatRecentDate(kNow, kNow), localizedCount("main.result.converted %lld", converted, converted)};
        EXPECT_EQ(HistoryTexts::summaryLine(summary, kNow), (head + c.tail).join(dot)) << c.what;
    }
}

TEST(HistoryTexts, RecordTexts)
{
    Records records;
    const QString unknown = QStringLiteral("no.such.reason");
    const struct
    {
        const char *what;
        // Points into the records above, which must outlive the table.
        ConversionRecord *record;
        QString source;
        QString trailing; // on the card
        // Empty for a converted record whose output list is empty, while its size and badge still
        // come from the stored byte counts.
        QString output;   // in the detail
        // Expected for converted records that got smaller. The skipped ones went from 10 bytes to
        // 0 and still get no badge.
        std::optional<QString> badge;
    } cases[] = {
        {"converted and smaller", records.add({QStringLiteral("/in/photo.jpg")}, 2000, 500), QStringLiteral("photo.jpg"),
         formatByteCount(500), QStringLiteral("a.png"), formatSavingsPercent(2000, 500)},
        {"converted and larger", records.add({QStringLiteral("/in/photo.jpg")}, 500, 2000), QStringLiteral("photo.jpg"),
         formatByteCount(2000), QStringLiteral("a.png"), std::nullopt},
        {"merged", records.add({QStringLiteral("/in/a.pdf"), QStringLiteral("/in/b.pdf"), QStringLiteral("/in/c.jpg")}, 900, 300),
         localizedCount("main.queue.count %lld", 3, 3), formatByteCount(300), QStringLiteral("a.png"), formatSavingsPercent(900, 300)},
        {"skipped for a known reason", records.add({QStringLiteral("/in/x.jpg")}, 10, 0, SkipReason::corruptSource().stableString()),
         QStringLiteral("x.jpg"), SkipReason::corruptSource().localizedText(), SkipReason::corruptSource().localizedText(), std::nullopt},
        {"skipped for a reason not known", records.add({QStringLiteral("/in/x.jpg")}, 10, 0, unknown), QStringLiteral("x.jpg"),
         localized("main.result.skipped_one"), localized("main.result.skipped_one"), std::nullopt},
        {"converted without an output left", records.add({QStringLiteral("/in/y.jpg")}, 10, 5, std::nullopt, kNow, false, {}),
         QStringLiteral("y.jpg"), formatByteCount(5), QString(), formatSavingsPercent(10, 5)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(HistoryTexts::sourceLabel(*c.record), c.source) << c.what;
        EXPECT_EQ(HistoryTexts::cardTrailingText(*c.record), c.trailing) << c.what;
        EXPECT_EQ(HistoryTexts::outputLabel(*c.record), c.output) << c.what;
        EXPECT_EQ(HistoryTexts::savingsBadge(*c.record), c.badge) << c.what;
    }
    // The merged record shows a count of three as its source label, but its first path is still
    // that of the first source.
    EXPECT_EQ(HistoryTexts::firstSourcePath(*cases[2].record), QStringLiteral("/in/a.pdf"));
}

TEST(HistoryDaySections, RunsGoUnderTheDayTheyBeganInTheOrderDaysFirstAppear)
{
    const QDateTime lateYesterday(kNow.date().addDays(-1), QTime(23, 50));
    // Sets an id and a start date and nothing else, which is all that the grouping and the checks
    // below need.
    const auto run = [](const QDateTime &began) {
        HistoryBatchSummary summary;
        summary.id = QUuid::createUuid();
        summary.date = began;
        return summary;
    };
    // Newest first, as the history hands them over. A run that began before midnight and ended
    // after it began yesterday.
    const HistoryBatchSummary today = run(kNow);
    const HistoryBatchSummary overMidnight = run(lateYesterday);
    // 22:50 on the same day as the run before it, so the two must share one section and keep their
    // order.
    const HistoryBatchSummary yesterday = run(lateYesterday.addSecs(-3600));
    const HistoryBatchSummary lastMonth = run(kNow.addDays(-30));

    const auto sections = historySummarySections({today, overMidnight, yesterday, lastMonth}, kNow);
    // Reduces the runs to their ids, which identify them and can be compared as a list.
    const auto ids = [](const QList<HistoryBatchSummary> &batches) {
        QList<QUuid> out;
        for (const HistoryBatchSummary &b : batches)
            out << b.id;
        return out;
    };
    // Four runs fall on three days. The check also guards the indexed reads that follow.
    ASSERT_EQ(sections.size(), 3);
    EXPECT_EQ(sections[0].day, kNow.date());
    EXPECT_EQ(ids(sections[0].batches), QList<QUuid>{today.id});
    EXPECT_EQ(sections[1].day, kNow.date().addDays(-1));
    EXPECT_EQ(ids(sections[1].batches), (QList<QUuid>{overMidnight.id, yesterday.id}));
    EXPECT_EQ(sections[2].day, kNow.date().addDays(-30));
    EXPECT_EQ(sections[0].title, formatRelativeDay(kNow.date().startOfDay(), kNow));
    EXPECT_EQ(sections[1].title, formatRelativeDay(kNow.date().addDays(-1).startOfDay(), kNow));
    // The comparisons above would also hold if the formatter gave both days the same text, so the
    // titles are compared with each other too.
    EXPECT_NE(sections[0].title, sections[1].title);
    EXPECT_EQ(sections[2].title, formatRelativeDay(kNow.addDays(-30), kNow)) << "an abbreviated date a week back and more";
    // No runs give no sections, not one empty section for the current day.
    EXPECT_TRUE(historySummarySections({}, kNow).isEmpty());
}
