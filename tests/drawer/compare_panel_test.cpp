// The comparison panel: the facts of a file and its first output, from a real conversion and from
// items in every state a panel can meet.
#include "drawer_test_support.h"
#include "queue/queue_test_support.h"

#include "drawer/compare_facts.h"
#include "recipes/formatting.h"
#include "ui/motion.h"

using namespace Tamble;
using namespace Tamble::QueueTesting;
using Tamble::DrawerTesting::DrawerHarness;

namespace {

using Row = CompareFacts::Row;

class ComparePanelTest : public QueueFixture
{
protected:
    void SetUp() override
    {
        QueueFixture::SetUp();
        // The setting lives on a shared object and not in the fixture, so TearDown has to turn it
        // off again or it would carry over into later tests of the same process.
        Motion::shared().setReduceMotion(true);
    }
    void TearDown() override
    {
        Motion::shared().setReduceMotion(false);
        QueueFixture::TearDown();
    }

    // A JPEG recipe at quality 50, 200 pixels on the long edge, beside the source.
    static ConvertRecipe smallJPEG()
    {
        ConvertRecipe recipe = pngRecipe();
        recipe.output = ConvertRecipe::Output::type(QStringLiteral("public.jpeg"));
        recipe.quality = ConvertRecipe::Quality::manual(50);
        // The photo is 480x360, so a long edge of 200 gives 200x150 (360 * 200 / 480), the
        // dimensions the tests expect of the output.
        recipe.resize = ConvertRecipe::Resize::longEdge(200);
        // Turns photo.jpg into photo-small.jpg, the name the tests look for, which keeps the
        // output apart from its source.
        recipe.nameTemplate = QStringLiteral("{name}-small");
        return recipe;
    }

    // Queues the photo with the recipe as its group's only target and plans it.
    QueueItem queuePhoto(const ConvertRecipe &recipe)
    {
        const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
        takeIn({url(photo)});
        const auto key = QueueGroup::Key::convertible(JobUnit::files(), InputKind::image);
        // The group already has a target when the photo is in, and first() relies on that.
        // Replacing it instead of adding another leaves each item a single output, the one the
        // tests read as the first.
        queue().replaceTarget(queue().targetPresets(key).first()->id(), addPreset(QStringLiteral("Small"), recipe)->id(),
                              key);
        // These are EXPECT and not ASSERT because a fatal assertion can only return from a
        // function without a result. If the queue is empty, value(0) below still gives a default
        // item instead of reading past the end.
        EXPECT_TRUE(settle());
        EXPECT_EQ(queue().items().size(), 1);
        return queue().items().value(0);
    }

    // Builds an item by hand, without queue or conversion, so that a test can pair any preview
    // with any outcome, including pairs a real run rarely gives. The item has exactly one output;
    // no outcome means it has not been run.
    static QueueItem itemWith(const SourceFile &source, QueueItemPreview preview,
                              std::optional<ConversionOutcome> outcome)
    {
        QueueItem item;
        item.id = QUuid::createUuid();
        item.source = source;
        item.outputs = {QueueOutput{QUuid::createUuid(), std::move(preview), std::move(outcome)}};
        return item;
    }
};

} // namespace

TEST_F(ComparePanelTest, ARealConversionGivesBothSidesFactsAndTheSaving)
{
    const QueueItem planned = queuePhoto(smallJPEG());
    // Read from the disk, so the expected size row follows the test photo if that is ever
    // replaced.
    const qint64 sourceBytes = QFileInfo(planned.source.url.toLocalFile()).size();

    // Planned, not converted: the source alone.
    const CompareFacts before = CompareFacts::of(planned);
    // Compared again after the run: converting the item must leave the source's side as it was.
    const QList<Row> sourceRows{{QStringLiteral("Size"), formatByteCount(sourceBytes)},
                                {QStringLiteral("Dimensions"), QStringLiteral("480x360")},
                                {QStringLiteral("Format"), QStringLiteral("JPEG")}};
    EXPECT_EQ(before.before, sourceRows);
    EXPECT_FALSE(before.firstOutputURL);
    EXPECT_FALSE(before.after);
    EXPECT_FALSE(before.saving);

    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(finishRun());
    // The planned item is a copy from before the run and never gets an outcome, so the item is
    // read from the queue again.
    const QueueItem done = queue().items().first();
    const ConversionResult *result = done.outputs.first().outcome->result();
    ASSERT_TRUE(result);
    const QString output = work(QStringLiteral("photo-small.jpg"));
    ASSERT_TRUE(QFileInfo::exists(output));

    const CompareFacts after = CompareFacts::of(done);
    EXPECT_EQ(after.firstOutputURL, QUrl::fromLocalFile(output));
    EXPECT_EQ(after.before, sourceRows);
    ASSERT_TRUE(after.after);
    EXPECT_EQ(*after.after, (QList<Row>{{QStringLiteral("Size"), formatByteCount(result->outputBytes)},
                                        {QStringLiteral("Dimensions"), QStringLiteral("200x150")},
                                        {QStringLiteral("Format"), QStringLiteral("JPEG")},
                                        {QStringLiteral("Quality"), QStringLiteral("50")}}));
    // An output that is not smaller has no saving, so this has to hold before the saving is
    // compared and dereferenced below.
    ASSERT_LT(result->outputBytes, sourceBytes);
    EXPECT_EQ(after.saving, formatSavingsPercent(sourceBytes, result->outputBytes));
    EXPECT_TRUE(after.saving->endsWith(QLatin1Char('%')));
}

TEST_F(ComparePanelTest, OnlyAConvertedFirstOutputWithAFileHasAnAfterSide)
{
    const QString pdfPath = place(QStringLiteral("pdf/plain.pdf"), QStringLiteral("plain.pdf"));
    const QString jpegPath = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    // The byte counts are made up and differ from the real files: the size rows and savings come
    // from these numbers, while the dimensions are read from the files themselves.
    const SourceFile pdf{url(pdfPath), UTType::pdf(), InputKind::pdf, 2000, std::nullopt};
    const SourceFile photo{url(jpegPath), *UTType::fromIdentifier(u"public.jpeg"), InputKind::image, 1000, std::nullopt};
    const SourceFile empty{url(jpegPath), photo.type, InputKind::image, 0, std::nullopt};

    ConversionJob job;
    job.outputType = *UTType::fromIdentifier(u"public.png");
    // An eighth is exact in binary, so 12.5 percent is a true half: it shows as 13, where rounding
    // halves to even would give 12.
    job.quality = 0.125;
    ConversionJob noQuality = job;
    noQuality.quality.reset();
    // An empty list stands for the photo as the output. A case that wants no file therefore passes
    // a list holding one empty URL, since an empty list would be replaced.
    auto converted = [&](qint64 source, qint64 out, QList<QUrl> outputs = {}) {
        ConversionResult result;
        result.outputs = outputs.isEmpty() ? QList<QUrl>{url(jpegPath)} : outputs;
        result.sourceBytes = source;
        result.outputBytes = out;
        return ConversionOutcome::converted(result);
    };

    // The one flag covers both the after side and the first output's URL, which must be there or
    // be missing together. The labels are compared in order.
    struct Case
    {
        const char *what;
        QueueItem item;
        bool after;
        QStringList afterLabels;
        std::optional<QString> saving;
    };
    // Each case changes one thing. Growing from 1000 to 1500 bytes keeps the after side but gives
    // no saving, and neither does a source of 0 bytes, which has nothing to take a percentage of.
    // A merged output has no job to read format and quality from, so those rows drop out. With an
    // empty output URL there is no picture to measure, so only the dimensions row is missing.
    const Case cases[] = {
        {"planned", itemWith(photo, QueueItemPreview::job(job), std::nullopt), false, {}, std::nullopt},
        {"skipped", itemWith(photo, QueueItemPreview::skipped(SkipReason::alreadyConverted()),
                             ConversionOutcome::skipped(SkipReason::alreadyConverted())),
         false, {}, std::nullopt},
        {"larger", itemWith(photo, QueueItemPreview::job(job), converted(1000, 1500)), true,
         {"Size", "Dimensions", "Format", "Quality"}, std::nullopt},
        {"no quality", itemWith(photo, QueueItemPreview::job(noQuality), converted(1000, 400)), true,
         {"Size", "Dimensions", "Format"}, formatSavingsPercent(1000, 400)},
        {"merged", itemWith(photo, QueueItemPreview::merged(QStringLiteral("All.pdf")), converted(1000, 400)), true,
         {"Size", "Dimensions"}, formatSavingsPercent(1000, 400)},
        {"empty source", itemWith(empty, QueueItemPreview::job(job), converted(0, 400)), true,
         {"Size", "Dimensions", "Format", "Quality"}, std::nullopt},
        {"no file written", itemWith(photo, QueueItemPreview::job(job), converted(1000, 0, {QUrl()})), true,
         {"Size", "Format", "Quality"}, formatSavingsPercent(1000, 0)},
    };
    for (const Case &c : cases) {
        const CompareFacts facts = CompareFacts::of(c.item);
        EXPECT_EQ(facts.after.has_value(), c.after) << c.what;
        EXPECT_EQ(facts.firstOutputURL.has_value(), c.after) << c.what;
        QStringList labels;
        // Without an after side the list stays empty, which is what the planned and skipped cases
        // expect.
        for (const Row &row : facts.after.value_or(QList<Row>{}))
            labels.append(row.label);
        EXPECT_EQ(labels, c.afterLabels) << c.what;
        EXPECT_EQ(facts.saving, c.saving) << c.what;
        // Every case that lists a quality uses the job at 0.125, and its row comes last.
        if (facts.after && c.afterLabels.contains(QStringLiteral("Quality"))) {
            EXPECT_EQ(facts.after->last().value, QStringLiteral("13")) << "halves round away from zero";
        }
    }

    // A PDF has no pixel size of its own: no dimensions row, its format still shows.
    const CompareFacts document = CompareFacts::of(itemWith(pdf, QueueItemPreview::pending(), std::nullopt));
    EXPECT_EQ(document.before, (QList<Row>{{QStringLiteral("Size"), formatByteCount(2000)},
                                           {QStringLiteral("Format"), QStringLiteral("PDF")}}));

    // An item of two targets compares its first target's output only.
    QueueItem two = itemWith(photo, QueueItemPreview::job(job), std::nullopt);
    // Only the second output is converted, from 1000 to 10 bytes. If the facts searched for any
    // finished output, they would find this one and show an after side.
    two.outputs.append(QueueOutput{QUuid::createUuid(), QueueItemPreview::job(job), converted(1000, 10)});
    EXPECT_FALSE(CompareFacts::of(two).after);
}

TEST_F(ComparePanelTest, ThePanelTurnsFromTheSourceAloneIntoBothColumnsWhenTheRunConvertsTheItem)
{
    const QueueItem item = queuePhoto(smallJPEG());
    DrawerHarness harness(QStringLiteral("ComparePanel { width: 900; height: 600 }"));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    // The panel is loaded without an item and gets the queue and the item's ID, as text, from
    // outside; it has to look the item up by these two.
    harness.root()->setProperty("queue", QVariant::fromValue<QObject *>(&queue()));
    harness.root()->setProperty("itemID", item.id.toString());
    // The signal is declared in QML, so there is no C++ member to point to and the spy takes it by
    // its text form.
    QSignalSpy closed(harness.root(), SIGNAL(closeRequested()));

    // An item that is not there counts as not visible, so the negative checks hold whether the
    // panel hides a part or does not create it at all.
    auto visible = [&](const char *name) {
        QQuickItem *found = harness.item(QString::fromLatin1(name));
        return found && found->isVisible();
    };
    EXPECT_TRUE(visible("compare.notYet"));
    EXPECT_TRUE(visible("compare.column.source"));
    EXPECT_FALSE(visible("compare.previews"));
    EXPECT_FALSE(visible("compare.facts.after"));
    EXPECT_FALSE(visible("compare.saving"));
    EXPECT_EQ(harness.property(QStringLiteral("compare.facts.before.value.Dimensions"), "text").toString(),
              QStringLiteral("480x360"));

    // Neither property is set again after this: the panel that is already showing has to follow
    // the change in the queue by itself.
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(finishRun());
    EXPECT_FALSE(visible("compare.notYet"));
    EXPECT_TRUE(visible("compare.previews"));
    EXPECT_TRUE(visible("compare.facts.after"));
    EXPECT_EQ(harness.property(QStringLiteral("compare.facts.after.value.Dimensions"), "text").toString(),
              QStringLiteral("200x150"));
    EXPECT_EQ(harness.property(QStringLiteral("compare.column.after.preview"), "url").toUrl(),
              QUrl::fromLocalFile(work(QStringLiteral("photo-small.jpg"))));
    // The URL is set at once but the picture arrives later, so this waits for it. The icon is
    // checked only afterwards, when the picture should have taken its place.
    EXPECT_TRUE(Testing::waitUntil([&] {
        return harness.property(QStringLiteral("compare.column.after.preview"), "hasImage").toBool();
    })) << "the output drawn at the column's size";
    EXPECT_FALSE(visible("compare.column.after.icon"));
    EXPECT_TRUE(visible("compare.saving"));
    EXPECT_FALSE(harness.property(QStringLiteral("compare.saving.text"), "text").toString().isEmpty());

    // The panel only asks to be closed and nothing here acts on that, so it stays open and the
    // Return key can be tried on it next, taking the count from 1 to 2.
    harness.click(harness.item(QStringLiteral("compare.done")));
    EXPECT_EQ(closed.size(), 1);
    QTest::keyClick(&harness.window(), Qt::Key_Return);
    Testing::processEvents();
    EXPECT_EQ(closed.size(), 2) << "Return closes the panel like Done";
}
