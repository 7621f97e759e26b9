// The history screen over a history in a store file: the runs by day, a card's detail, and undo.
#include "history_fixture.h"

#include "platform/localization.h"
#include "platform/localized_count.h"
#include "platform/trash.h"
#include "queue/queue_test_support.h"
#include "recipes/formatting.h"
#include "recipes/skip_reason.h"
#include "store/preset.h"

#include <QCryptographicHash>
#include <QScopeGuard>
#include <QSignalSpy>

#include <tuple>

using namespace Tamble;
using namespace Tamble::SettingsTesting;
using Tamble::Testing::listedRuns;
using Tamble::Testing::waitUntil;

namespace {

class HistoryScreen : public HistoryFixture
{
protected:
    // A batch of converted records, all at `at` (a second apart, newest first), each with an output.
    QUuid addBatch(const QString &preset, const QDateTime &at, int records, qint64 sourceBytes, qint64 outputBytes)
    {
        const QUuid batch = QUuid::createUuid();
        for (int i = 0; i < records; ++i) {
            addRecord(batch, preset, at.addSecs(-i), {QStringLiteral("/in/photo-%1.jpg").arg(i)},
                      {QStringLiteral("/out/photo-%1.png").arg(i)}, sourceBytes, outputBytes);
        }
        return batch;
    }

    QString cardName(const QUuid &batch) const { return QStringLiteral("history.batch.") + idText(batch); }
};

QByteArray hashOf(const QString &path)
{
    return QCryptographicHash::hash(Testing::readFile(path), QCryptographicHash::Sha256);
}

} // namespace

TEST_F(HistoryScreen, ListsTheRunsNewestFirstUnderTheirDaysWithCountsAndSizes)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QUuid older = addBatch(QStringLiteral("Web"), now.addSecs(-120), 7, 1000, 400);
    const QUuid newer = addBatch(QStringLiteral("Print"), now.addSecs(-60), 1, 1000, 1500);
    const QUuid skipped = QUuid::createUuid();
    addRecord(skipped, QString(), now.addDays(-10), {QStringLiteral("/in/broken.jpg")}, {}, 10, 0,
              SkipReason::corruptSource().stableString());
    m_history->save();

    showScreen();
    ASSERT_TRUE(shown(cardName(skipped)));
    const QList<QQuickItem *> cards = shownAll(QStringLiteral("history.batch."));
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0]->objectName(), cardName(newer));
    EXPECT_EQ(cards[1]->objectName(), cardName(older));
    EXPECT_EQ(cards[2]->objectName(), cardName(skipped));
    const QList<QQuickItem *> days = shownAll(QStringLiteral("history.day"));
    ASSERT_EQ(days.size(), 2) << "the two runs of today share one header";
    EXPECT_LT(days[0]->mapToScene(QPointF()).y(), cards[0]->mapToScene(QPointF()).y());
    EXPECT_GT(days[1]->mapToScene(QPointF()).y(), cards[1]->mapToScene(QPointF()).y());
    EXPECT_LT(days[1]->mapToScene(QPointF()).y(), cards[2]->mapToScene(QPointF()).y());
    EXPECT_EQ(days[1]->property("text").toString(), formatRelativeDay(now.addDays(-10), now));

    // Seven records: six rows and a line for the last one; the saving of 7 x 600 bytes.
    EXPECT_EQ(textIn(cards[1], QStringLiteral("title")), QStringLiteral("Web"));
    const QString summary = textIn(cards[1], QStringLiteral("summary"));
    EXPECT_TRUE(summary.contains(localizedCount("main.result.converted %lld", 7, 7))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(formatByteCount(4200) + QStringLiteral(" (60%)"))) << summary.toStdString();
    int rows = 0;
    for (QQuickItem *item : Testing::descendants(cards[1]))
        rows += item->objectName().startsWith(QStringLiteral("history.row.")) ? 1 : 0;
    EXPECT_EQ(rows, 6);
    EXPECT_EQ(textIn(cards[1], QStringLiteral("history.more")), localized("history.more %lld", 1));
    EXPECT_EQ(textIn(cards[1], QStringLiteral("trailing")), formatByteCount(400));

    // A run that grew: no saving; one record: no "more" line.
    const QString grown = textIn(cards[0], QStringLiteral("summary"));
    EXPECT_EQ(grown.count(QStringLiteral(" \u00B7 ")), 1) << grown.toStdString();
    EXPECT_FALSE(childNamed(cards[0], QStringLiteral("history.more"))->isVisible());
    EXPECT_TRUE(shown(QStringLiteral("history.undo.") + idText(newer)));

    // Nothing to undo in a run that only skipped: neither Undo nor the chip.
    EXPECT_EQ(textIn(cards[2], QStringLiteral("title")), localized("main.group.skipped"));
    EXPECT_EQ(textIn(cards[2], QStringLiteral("trailing")), SkipReason::corruptSource().localizedText());
    EXPECT_FALSE(m_screen->item(QStringLiteral("history.undo.") + idText(skipped))->isVisible());
    for (QQuickItem *item : Testing::descendants(cards[2]))
        EXPECT_FALSE(item->objectName() == QStringLiteral("history.undone") && item->isVisible());
    EXPECT_FALSE(m_screen->item(QStringLiteral("history.empty"))->isVisible());

    // A run recorded while the screen is up shows at once.
    const QUuid latest = addBatch(QStringLiteral("Latest"), now, 1, 10, 5);
    m_history->save();
    ASSERT_TRUE(shown(cardName(latest)));
    EXPECT_EQ(shownAll(QStringLiteral("history.batch.")).first()->objectName(), cardName(latest));
}

TEST_F(HistoryScreen, AnEmptyHistoryShowsItsEmptyStateAndTheNoticeWhenKeptInMemory)
{
    showScreen();
    ASSERT_TRUE(shown(QStringLiteral("history.empty")));
    EXPECT_EQ(textIn(m_screen->item(QStringLiteral("history.empty")), QStringLiteral("message")),
              localized("history.empty"));
    EXPECT_FALSE(m_screen->item(QStringLiteral("history.list"))->isVisible());
    EXPECT_FALSE(m_screen->item(QStringLiteral("history.detail"))->isVisible());
    EXPECT_FALSE(m_screen->item(QStringLiteral("history.not_persisting"))->isVisible());

    model().setNotPersisting(true);
    EXPECT_TRUE(shown(QStringLiteral("history.not_persisting")));
    EXPECT_TRUE(m_screen->item(QStringLiteral("history.empty"))->isVisible());
}

TEST_F(HistoryScreen, ACardOpensItsDetailWithTheActionsItsOutputsAllow)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QUuid one = addBatch(QStringLiteral("One"), now, 1, 2000, 500);
    const QUuid two = addBatch(QStringLiteral("Two"), now.addSecs(-60), 2, 100, 100);
    addRecord(two, QStringLiteral("Two"), now.addSecs(-90), {QStringLiteral("/in/a.pdf"), QStringLiteral("/in/b.pdf")}, {},
              10, 0, QStringLiteral("no.such.reason"));
    const QUuid none = QUuid::createUuid();
    addRecord(none, QStringLiteral("None"), now.addSecs(-120), {QStringLiteral("/in/c.jpg")}, {}, 10, 0,
              SkipReason::corruptSource().stableString());
    // Refused before its size was known.
    addRecord(none, QStringLiteral("None"), now.addSecs(-130), {QStringLiteral("/in/gone.jpg")}, {}, 0, 0,
              SkipReason::destinationUnavailable().stableString());
    m_history->save();

    showScreen({}, QStringLiteral("router: QtObject { property var pushed: []\n"
                                  "function pushHistoryRun(id, title) { pushed = pushed.concat([id, title]) } }"));
    QQuickItem *card = shown(cardName(one));
    ASSERT_TRUE(card);
    m_screen->click(childNamed(card, QStringLiteral("title")));
    EXPECT_EQ(m_screen->rootProperty("router").value<QObject *>()->property("pushed").toStringList(),
              (QStringList{idText(one), QStringLiteral("One")}));

    // The main window answers with the run's route.
    QList<QUrl> revealed;
    QList<QUrl> openedFiles;
    model().revealURLs = [&](const QList<QUrl> &urls) { revealed = urls; };
    model().openURL = [&](const QUrl &url) { openedFiles.append(url); };
    m_screen->root()->setProperty("showing", idText(one));
    ASSERT_TRUE(shown(QStringLiteral("history.detail")));
    EXPECT_FALSE(m_screen->item(QStringLiteral("history.list"))->isVisible());
    EXPECT_EQ(m_screen->property(QStringLiteral("history.detail.title"), "text").toString(), QStringLiteral("One"));
    ASSERT_TRUE(shown(QStringLiteral("history.detail.open")));
    m_screen->click(m_screen->item(QStringLiteral("history.detail.open")));
    EXPECT_EQ(openedFiles, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/out/photo-0.png"))});
    m_screen->click(shown(QStringLiteral("history.detail.reveal")));
    EXPECT_EQ(revealed, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/out/photo-0.png"))});
    EXPECT_TRUE(shown(QStringLiteral("history.detail.undo")));
    QQuickItem *row = shownAll(QStringLiteral("history.detail.row.")).value(0);
    ASSERT_TRUE(row);
    EXPECT_EQ(Testing::accessibleName(row), QStringLiteral("photo-0.jpg, photo-0.png"));
    EXPECT_EQ(textIn(row->parentItem(), QStringLiteral("savings")), formatSavingsPercent(2000, 500).value());

    // Two outputs: Reveal alone. A merged skip: the count of its sources and the general skip text.
    m_screen->root()->setProperty("showing", idText(two));
    ASSERT_TRUE(waitUntil([&] { return shownAll(QStringLiteral("history.detail.row.")).size() == 3; }));
    EXPECT_FALSE(m_screen->item(QStringLiteral("history.detail.open"))->isVisible());
    m_screen->click(shown(QStringLiteral("history.detail.reveal")));
    EXPECT_EQ(revealed.size(), 2);
    QQuickItem *merged = shownAll(QStringLiteral("history.detail.row.")).last();
    EXPECT_EQ(textIn(merged, QStringLiteral("source")), localizedCount("main.queue.count %lld", 2, 2));
    EXPECT_EQ(textIn(merged, QStringLiteral("output")), localized("main.result.skipped_one"));
    EXPECT_EQ(textIn(merged, QStringLiteral("outputSize")), QString());
    EXPECT_FALSE(childNamed(merged, QStringLiteral("savings"))->isVisible());

    // Nothing converted: no Undo, Open or Reveal. A refused source shows its size when it is known, else none.
    m_screen->root()->setProperty("showing", idText(none));
    ASSERT_TRUE(waitUntil([&] { return shownAll(QStringLiteral("history.detail.row.")).size() == 2; }));
    for (const char *name : {"history.detail.undo", "history.detail.open", "history.detail.reveal"})
        EXPECT_FALSE(m_screen->item(QString::fromLatin1(name))->isVisible()) << name;
    QStringList sizes;
    for (QQuickItem *refused : shownAll(QStringLiteral("history.detail.row.")))
        sizes.append(textIn(refused->parentItem(), QStringLiteral("sourceSize")));
    EXPECT_EQ(sizes, (QStringList{formatByteCount(10), QString()}));
}

TEST_F(HistoryScreen, ARunShowsItsOutputsFirstThenItsFailuresThenItsSkipsEachUnderItsHeader)
{
    // Recorded as a large run records them: the skips and the failure newest, the outputs oldest.
    const QDateTime now = QDateTime::currentDateTime();
    const QUuid run = QUuid::createUuid();
    for (int i = 0; i < 8; ++i) {
        addRecord(run, QStringLiteral("Web"), now.addSecs(-i), {QStringLiteral("/in/skip-%1.txt").arg(i)}, {}, 10, 0,
                  SkipReason::unsupportedType(QStringLiteral("public.plain-text")).stableString());
    }
    addRecord(run, QStringLiteral("Web"), now.addSecs(-20), {QStringLiteral("/in/broken.jpg")}, {}, 10, 0,
              SkipReason::corruptSource().stableString());
    for (int i = 0; i < 2; ++i) {
        addRecord(run, QStringLiteral("Web"), now.addSecs(-60 - i), {QStringLiteral("/in/photo-%1.jpg").arg(i)},
                  {QStringLiteral("/out/photo-%1.png").arg(i)}, 1000, 400);
    }
    m_history->save();

    showScreen();
    // The card's few rows are the outputs.
    QQuickItem *card = shown(cardName(run));
    ASSERT_TRUE(card);
    QStringList cardSources;
    for (QQuickItem *item : Testing::descendants(card)) {
        if (item->objectName() == u"source" && item->isVisible())
            cardSources.append(item->property("text").toString());
    }
    ASSERT_EQ(cardSources.size(), 6);
    EXPECT_EQ(cardSources.mid(0, 2), (QStringList{QStringLiteral("photo-0.jpg"), QStringLiteral("photo-1.jpg")}));

    // The detail: three parts, each under its header with its count.
    model().open(idText(run));
    m_screen->root()->setProperty("showing", idText(run));
    const QVariantList rows = model().detail().value(QStringLiteral("rows")).toList();
    QStringList order;
    for (const QVariant &row : rows) {
        const QVariantMap map = row.toMap();
        order.append(map.value(QStringLiteral("kind")).toString() == u"header" ? map.value(QStringLiteral("title")).toString()
                                                                     : map.value(QStringLiteral("sourceLabel")).toString());
    }
    QStringList expected{localizedCount("main.result.converted %lld", 2, 2), QStringLiteral("photo-0.jpg"),
                         QStringLiteral("photo-1.jpg"), localizedCount("history.detail.failed %lld", 1, 1),
                         QStringLiteral("broken.jpg"), localizedCount("main.result.skipped %lld", 8, 8)};
    for (int i = 0; i < 8; ++i)
        expected.append(QStringLiteral("skip-%1.txt").arg(i));
    EXPECT_EQ(order, expected);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("history.detail.part.failed")) != nullptr; }));
    QQuickItem *failedHeader = shown(QStringLiteral("history.detail.part.failed"));
    QQuickItem *skippedHeader = shown(QStringLiteral("history.detail.part.skipped"));
    ASSERT_TRUE(skippedHeader);
    EXPECT_LT(failedHeader->mapToScene(QPointF()).y(), skippedHeader->mapToScene(QPointF()).y());
}

// The card's summary, the detail's summary and the detail's parts tell each stored reason alike:
// a PDF left as it is to keep its signature or attached files is skipped, not failed.
TEST_F(HistoryScreen, TheCardAndTheDetailCountTheSameFilesAsFailedAndAsSkipped)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QUuid run = QUuid::createUuid();
    const struct
    {
        const char *file;
        QString reason;
    } records[] = {
        {"attached.pdf", SkipReason::pdfAttachments().stableString()},
        {"signed.pdf", SkipReason::signedPDF().stableString()},
        {"notes.txt", SkipReason::unsupportedType(QStringLiteral("public.plain-text")).stableString()},
        {"broken.jpg", SkipReason::corruptSource().stableString()},
        {"locked.pdf", SkipReason::encryptedPDF().stableString()},
        {"huge.tif", SkipReason::tooLarge(1 << 30).stableString()},
    };
    int i = 0;
    for (const auto &r : records)
        addRecord(run, QString(), now.addSecs(-i++), {QStringLiteral("/in/") + QString::fromLatin1(r.file)}, {}, 10, 0, r.reason);
    addRecord(run, QStringLiteral("Web"), now.addSecs(-60), {QStringLiteral("/in/photo.jpg")}, {QStringLiteral("/out/photo.png")},
              1000, 400);
    m_history->save();

    showScreen();
    ASSERT_TRUE(shown(cardName(run)));
    const QString dot = QStringLiteral(" \u00B7 ");
    const QString counts = localizedCount("main.result.skipped %lld", 3, 3) + dot + localizedCount("main.result.failed %lld", 3, 3);
    QString cardLine;
    for (const QVariant &entry : model().entries()) {
        if (entry.toMap().value(QStringLiteral("id")).toString() == idText(run))
            cardLine = entry.toMap().value(QStringLiteral("summaryLine")).toString();
    }
    EXPECT_TRUE(cardLine.endsWith(counts)) << cardLine.toStdString();

    model().open(idText(run));
    m_screen->root()->setProperty("showing", idText(run));
    const QVariantMap detail = model().detail();
    EXPECT_TRUE(detail.value(QStringLiteral("summaryLine")).toString().endsWith(counts))
        << detail.value(QStringLiteral("summaryLine")).toString().toStdString();
    QStringList order;
    for (const QVariant &row : detail.value(QStringLiteral("rows")).toList()) {
        const QVariantMap map = row.toMap();
        order.append(map.value(QStringLiteral("kind")).toString() == u"header" ? map.value(QStringLiteral("title")).toString()
                                                                               : map.value(QStringLiteral("sourceLabel")).toString());
    }
    EXPECT_EQ(order, (QStringList{localizedCount("main.result.converted %lld", 1, 1), QStringLiteral("photo.jpg"),
                                  localizedCount("history.detail.failed %lld", 3, 3), QStringLiteral("broken.jpg"),
                                  QStringLiteral("locked.pdf"), QStringLiteral("huge.tif"),
                                  localizedCount("main.result.skipped %lld", 3, 3), QStringLiteral("attached.pdf"),
                                  QStringLiteral("signed.pdf"), QStringLiteral("notes.txt")}));
}

TEST_F(HistoryScreen, BuiltInPresetNamesReadInTheLanguageChosenWhileTheScreenIsShown)
{
    const QString language = currentUILanguageCode();
    const auto restore = qScopeGuard([&] {
        installUILanguage(language);
        QLocale::setDefault(QLocale(language));
    });
    const QList<PresetSpec> specs = PresetSpec::all();
    ASSERT_GE(specs.size(), 2);
    const auto nameIn = [](const PresetSpec &spec, const char *code) {
        return TambleLocalizedBundle::localizedString(spec.nameKey, QString::fromLatin1(code)).value_or(QString());
    };
    // Runs recorded under other languages: one in German, one whose preset ran in English and then in
    // Japanese, and one of a preset the user named.
    const QDateTime now = QDateTime::currentDateTime();
    const QUuid german = addBatch(nameIn(specs[0], "de"), now.addSecs(-60), 1, 1000, 500);
    const QUuid mixed = addBatch(nameIn(specs[1], "en"), now.addSecs(-120), 1, 1000, 500);
    addRecord(mixed, nameIn(specs[1], "ja"), now.addSecs(-130), {QStringLiteral("/in/later.jpg")},
              {QStringLiteral("/out/later.png")}, 1000, 500);
    const QUuid own = addBatch(QStringLiteral("Meine Fotos"), now.addSecs(-180), 1, 1000, 500);
    m_history->save();

    installUILanguage(QStringLiteral("en"));
    showScreen();
    for (const char *code : {"en", "fr", "de"}) {
        SCOPED_TRACE(code);
        if (currentUILanguageCode() != QLatin1String(code)) {
            // As the program switches while the window is open: the catalogue, the formats, then
            // the announcement on the next turn.
            QSignalSpy announced(&LanguageNotifier::shared(), &LanguageNotifier::languageDidChange);
            installUILanguage(QString::fromLatin1(code));
            QLocale::setDefault(QLocale(QString::fromLatin1(code)));
            ASSERT_TRUE(waitUntil([&] { return announced.count() == 1; }));
        }
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem *card = shown(cardName(german));
            return card && textIn(card, QStringLiteral("title")) == nameIn(specs[0], code);
        })) << textIn(shown(cardName(german)), QStringLiteral("title")).toStdString();
        EXPECT_EQ(textIn(shown(cardName(mixed)), QStringLiteral("title")), nameIn(specs[1], code))
            << "one preset is one name, whichever languages its records were written in";
        EXPECT_EQ(textIn(shown(cardName(own)), QStringLiteral("title")), QStringLiteral("Meine Fotos"));
        EXPECT_EQ(shownAll(QStringLiteral("history.day")).value(0)->property("text").toString(),
                  formatRelativeDay(now, QDateTime::currentDateTime()));
    }

    // Every built-in preset's name, recorded in any of the languages, reads in today's.
    for (const PresetSpec &spec : specs) {
        for (const char *recorded : {"en", "tr", "de", "es", "fr", "ja"})
            EXPECT_EQ(shownPresetName(nameIn(spec, recorded)), nameIn(spec, "de")) << spec.nameKey.toStdString();
    }
}

TEST_F(HistoryScreen, AtTheCompactWidthANamesTextEndsBeforeItsSizeOrReason)
{
    // Long names beside a size and beside a reason, in the main window's compact width, in German.
    const QString language = currentUILanguageCode();
    installUILanguage(QStringLiteral("de"));
    const auto restore = qScopeGuard([&] { installUILanguage(language); });
    const QUuid run = QUuid::createUuid();
    const QDateTime now = QDateTime::currentDateTime();
    const QString longName = QStringLiteral("Sonnenuntergang am Strand von Sankt Peter-Ording mit der ganzen Familie");
    for (int i = 0; i < 2; ++i) {
        addRecord(run, QStringLiteral("Web"), now.addSecs(-i), {QStringLiteral("/in/%1 %2.jpg").arg(longName).arg(i)},
                  {QStringLiteral("/out/%1 %2.jpg").arg(longName).arg(i)}, 4000, 899);
    }
    addRecord(run, QStringLiteral("Web"), now.addSecs(-5), {QStringLiteral("/in/kaputt mit einem sehr langen Namen.jpg")},
              {}, 10, 0, SkipReason::corruptSource().stableString());
    addRecord(run, QStringLiteral("Web"), now.addSecs(-6), {QStringLiteral("/in/notes.txt")}, {}, 10, 0,
              SkipReason::unsupportedType(QStringLiteral("public.plain-text")).stableString());
    m_history->save();

    showScreen();
    m_screen->root()->setWidth(480);
    QQuickItem *card = shown(cardName(run));
    ASSERT_TRUE(card);
    ASSERT_TRUE(waitUntil([&] { return card->width() < 480; }));
    m_screen->grab();
    int rows = 0;
    for (QQuickItem *source : Testing::descendants(card)) {
        if (source->objectName() != u"source" || !source->isVisible())
            continue;
        QQuickItem *trailing = nullptr;
        for (QQuickItem *sibling : source->parentItem()->childItems()) {
            if (sibling->objectName() == u"trailing")
                trailing = sibling;
        }
        ASSERT_TRUE(trailing);
        ++rows;
        const QString name = source->property("text").toString();
        // What is drawn, not only the boxes the row gives them: each text within its box, the name
        // (drawn from the left) ending short of the size or reason (drawn from the right).
        const qreal nameDrawn = source->property("contentWidth").toReal();
        const qreal trailingDrawn = trailing->property("contentWidth").toReal();
        EXPECT_LE(nameDrawn, source->width() + 0.5) << name.toStdString();
        EXPECT_LE(trailingDrawn, trailing->width() + 0.5) << name.toStdString();
        EXPECT_LT(source->x() + nameDrawn, trailing->x() + trailing->width() - trailingDrawn) << name.toStdString();
        EXPECT_LE(trailing->x() + trailing->width(), source->parentItem()->width() + 0.5) << name.toStdString();
    }
    EXPECT_EQ(rows, 4);
    // The summary with its skipped and failed counts is read whole, not cut before the failures.
    QQuickItem *summary = childNamed(card, QStringLiteral("summary"));
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->property("text").toString().endsWith(localizedCount("main.result.failed %lld", 1, 1)));
    EXPECT_FALSE(summary->property("truncated").toBool()) << summary->property("text").toString().toStdString();
}

TEST_F(HistoryScreen, TheListIsReadAPageAtATimeWithEachRunWholeAndEachDayOnce)
{
    // 45 runs on three days, fifteen a day, so that the second day runs across the first page's end.
    const QDateTime noon(QDate::currentDate().addDays(-1), QTime(12, 0));
    QList<QUuid> runs;
    for (int i = 0; i < 45; ++i)
        runs << addBatch(QStringLiteral("Run %1").arg(i), noon.addDays(-(i / 15)).addSecs(-i * 60), i % 3 + 1, 1000, 100 * (i + 1));
    m_history->save();

    HistoryScreenModel model;
    model.setHistoryObject(m_history.get());
    model.setQueueObject(m_queue.get());
    QSignalSpy closed(&model, &HistoryScreenModel::closeRequested);
    QSignalSpy reset(model.list(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(model.list(), &QAbstractItemModel::rowsRemoved);
    const auto days = [&] {
        QStringList ids;
        for (const QVariant &entry : model.entries()) {
            if (entry.toMap().value(QStringLiteral("kind")) == QStringLiteral("day"))
                ids << entry.toMap().value(QStringLiteral("id")).toString();
        }
        return ids;
    };
    const auto loadedIDs = [&] {
        QList<QUuid> ids;
        for (const HistoryBatchSummary &b : model.batches())
            ids << b.id;
        return ids;
    };

    model.reload();
    EXPECT_EQ(loadedIDs(), runs.mid(0, HistoryScreenModel::kPageSize));
    EXPECT_TRUE(model.hasMore());
    EXPECT_EQ(days().size(), 2);
    EXPECT_EQ(model.list()->rowCount(), 2 + HistoryScreenModel::kPageSize);

    const QVariantList firstPage = model.entries();
    model.loadMore();
    EXPECT_EQ(loadedIDs(), runs.mid(0, 40));
    EXPECT_EQ(model.entries().mid(0, firstPage.size()), firstPage) << "the rows read before stay, in place";
    EXPECT_EQ(days().size(), 3) << "the day across the pages' border has one header";
    model.loadMore();
    EXPECT_EQ(loadedIDs(), runs);
    EXPECT_FALSE(model.hasMore());
    model.loadMore();
    EXPECT_EQ(loadedIDs(), runs);
    EXPECT_EQ(days().size(), 3);
    EXPECT_EQ(model.list()->rowCount(), 3 + 45);
    EXPECT_EQ(reset.size() + removed.size(), 0) << "pages are added to the view, not put in its place";

    // Each run's card sums up all of its records, wherever its page.
    const QList<HistoryBatchSummary> whole = m_history->batchPage(6, 1000).batches;
    for (int i = 0; i < 45; ++i) {
        SCOPED_TRACE(i);
        const HistoryBatchSummary &b = model.batches()[i];
        EXPECT_EQ(b.recordCount, i % 3 + 1);
        EXPECT_EQ(std::tuple(b.convertedCount, b.sourceBytes, b.outputBytes),
                  std::tuple(whole[i].convertedCount, whole[i].sourceBytes, whole[i].outputBytes));
        EXPECT_EQ(b.outputBytes, qint64(i % 3 + 1) * 100 * (i + 1));
    }

    // A run recorded later: the list is read again as far as it was read, the new run first.
    const QUuid latest = addBatch(QStringLiteral("Latest"), QDateTime::currentDateTime(), 1, 10, 5);
    m_history->save();
    model.reload();
    EXPECT_EQ(loadedIDs(), QList<QUuid>{latest} + runs.mid(0, 44));
    EXPECT_TRUE(model.hasMore());
    model.loadMore();
    EXPECT_EQ(loadedIDs(), QList<QUuid>{latest} + runs);

    // The detail of a run far down the list shows, also once the list is read again from its first page.
    HistoryScreenModel fresh;
    fresh.setHistoryObject(m_history.get());
    fresh.setQueueObject(m_queue.get());
    QSignalSpy freshClosed(&fresh, &HistoryScreenModel::closeRequested);
    fresh.setShowing(idText(runs.last()));
    fresh.reload();
    EXPECT_EQ(fresh.batches().size(), HistoryScreenModel::kPageSize);
    EXPECT_EQ(fresh.detail().value(QStringLiteral("id")).toString(), idText(runs.last()));
    const QVariantList freshRows = fresh.detail().value(QStringLiteral("rows")).toList();
    EXPECT_EQ(std::count_if(freshRows.begin(), freshRows.end(),
                            [](const QVariant &row) { return row.toMap().value(QStringLiteral("kind")).toString() == u"record"; }),
              44 % 3 + 1);
    EXPECT_TRUE(freshClosed.isEmpty());
    EXPECT_TRUE(closed.isEmpty());
}

TEST_F(HistoryScreen, TheListReadsOlderRunsAsItIsScrolledToItsEnd)
{
    QList<QUuid> runs;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 2 * HistoryScreenModel::kPageSize + 5; ++i)
        runs << addBatch(QStringLiteral("Run %1").arg(i), now.addSecs(-i * 60), 1, 1000, 100);
    m_history->save();

    showScreen();
    ASSERT_TRUE(shown(cardName(runs.first())));
    EXPECT_EQ(model().batches().size(), HistoryScreenModel::kPageSize) << "a page fills the screen";
    QQuickItem *list = m_screen->item(QStringLiteral("history.list"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitUntil([&] {
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        return !model().hasMore();
    }, 10000));
    EXPECT_EQ(model().batches().size(), runs.size());
    ASSERT_TRUE(waitUntil([&] {
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        return shown(cardName(runs.last()), 100) != nullptr;
    }, 10000));
}

TEST_F(HistoryScreen, TheDetailOfARunThatLeftTheHistoryAsksForItsRouteToGo)
{
    addBatch(QStringLiteral("Kept"), QDateTime::currentDateTime(), 1, 10, 5);
    m_history->save();
    showScreen(idText(QUuid::createUuid()),
               QStringLiteral("router: QtObject { property int removed: 0; function removeLast() { removed++ } }"));
    EXPECT_EQ(m_screen->rootProperty("router").value<QObject *>()->property("removed").toInt(), 1);
    EXPECT_FALSE(m_screen->item(QStringLiteral("history.detail"))->isVisible());
}

TEST_F(HistoryScreen, UndoFromTheDetailPutsAConvertedBatchBack)
{
    const QString work = m_dir.filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    const QString photo = work + QStringLiteral("/photo.jpg");
    ASSERT_TRUE(QFile::copy(Testing::fixturePath(QStringLiteral("engine/photo.jpg")), photo));
    QFile::setPermissions(photo, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray original = hashOf(photo);

    ConvertRecipe replacing = ConvertRecipe::defaultRecipe();
    replacing.output = ConvertRecipe::Output::type(QStringLiteral("public.png"));
    replacing.resize = ConvertRecipe::Resize::longEdge(64);
    replacing.destination = ConvertRecipe::Destination::sameFolder();
    replacing.conflict = ConvertRecipe::Conflict::replaceOriginal;
    Preset *preset = m_store->add(QUuid::createUuid(), QStringLiteral("Shrink"), QStringLiteral("gear"), replacing).value();
    m_queue->intake({QUrl::fromLocalFile(photo)});
    ASSERT_TRUE(settle());
    m_queue->replaceTarget(m_store->defaultPreset(InputKind::image)->id(), preset->id(),
                           QueueGroup::Key::convertible(JobUnit::files(), InputKind::image));
    ASSERT_TRUE(settle());
    ASSERT_EQ(m_queue->jobCount(), 1);
    const QUuid batch = QUuid::createUuid();
    m_queue->startRun(batch);
    ASSERT_TRUE(waitUntil([&] { return m_queue->phase().report() && !m_queue->isPacking(); }));
    const QString output = work + QStringLiteral("/photo.png");
    ASSERT_TRUE(QFileInfo::exists(output));
    ASSERT_FALSE(QFileInfo::exists(photo)) << "the original went to the Trash";

    showScreen(idText(batch));
    ASSERT_TRUE(shown(QStringLiteral("history.detail")));
    EXPECT_EQ(m_screen->property(QStringLiteral("history.detail.title"), "text").toString(), QStringLiteral("Shrink"));
    QQuickItem *undo = shown(QStringLiteral("history.detail.undo"));
    ASSERT_TRUE(undo);
    m_screen->click(undo);

    EXPECT_EQ(hashOf(photo), original) << "the original is back in its place";
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_TRUE(QFileInfo::exists(Trash::homeTrash() + QStringLiteral("/files/photo.png"))) << "the output is in the Trash";
    EXPECT_TRUE(m_queue->phase().isIdle()) << "the queue no longer shows the run it undid";
    // The undo says what it did.
    ASSERT_TRUE(shown(QStringLiteral("history.undone_notice")));
    EXPECT_EQ(model().confirmation(), localizedCount("main.notice.undone %lld", 1, 1));
    ASSERT_TRUE(waitUntil([&] { return !m_screen->item(QStringLiteral("history.detail.undo"))->isVisible(); }));
    const QString summary = m_screen->property(QStringLiteral("history.detail.summary"), "text").toString();
    EXPECT_TRUE(summary.endsWith(QStringLiteral(" \u00B7 ") + localized("history.undone"))) << summary.toStdString();
    EXPECT_FALSE(m_screen->item(QStringLiteral("history.detail.reveal"))->isVisible());
    QQuickItem *row = shownAll(QStringLiteral("history.detail.row.")).value(0);
    ASSERT_TRUE(row);
    EXPECT_DOUBLE_EQ(row->opacity(), 0.45);

    // Back on the list, the card shows the run undone.
    m_screen->root()->setProperty("showing", QString());
    QQuickItem *card = shown(QStringLiteral("history.batch.") + idText(batch));
    ASSERT_TRUE(card);
    EXPECT_DOUBLE_EQ(card->opacity(), 0.45);
    EXPECT_TRUE(shown(QStringLiteral("history.undone")));
    EXPECT_FALSE(m_screen->item(QStringLiteral("history.undo.") + idText(batch))->isVisible());
}

TEST_F(HistoryScreen, APartialUndoLeavesItsMessageUntilAnUndoCompletes)
{
    const QString work = m_dir.filePath(QStringLiteral("work"));
    const QString a = work + QStringLiteral("/a.png");
    const QString b = work + QStringLiteral("/b.png");
    Testing::writeFile(a, "a");
    Testing::writeFile(b, "b");
    const QDateTime now = QDateTime::currentDateTime();
    const QUuid first = QUuid::createUuid();
    addRecord(first, QStringLiteral("First"), now.addSecs(-60), {QStringLiteral("/in/a.jpg")}, {a}, 10, 1);
    const QUuid second = QUuid::createUuid();
    addRecord(second, QStringLiteral("Second"), now, {QStringLiteral("/in/b.jpg")}, {b}, 10, 1);
    m_history->save();
    showScreen();
    QSignalSpy opened(m_screen->root(), SIGNAL(openRequested(QString, QString)));

    // A file where the Trash folder should be: nothing can go to the Trash.
    const QString trash = Trash::homeTrash();
    ASSERT_FALSE(QFileInfo::exists(trash) && QFileInfo(trash).isDir() && !QDir(trash).removeRecursively());
    Testing::writeFile(trash, "not a folder");
    m_screen->click(shown(QStringLiteral("history.undo.") + idText(first)));
    ASSERT_TRUE(shown(QStringLiteral("history.error")));
    EXPECT_EQ(m_screen->property(QStringLiteral("history.error"), "text").toString(),
              localizedCount("history.undo.partial %lld", 1, 1));
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_TRUE(opened.isEmpty()) << "Undo on a card does not open it";
    EXPECT_TRUE(shown(QStringLiteral("history.undo.") + idText(first))) << "the run can be undone again";
    EXPECT_EQ(model().confirmation(), QString()) << "a partial undo says so in its own line";

    QFile::remove(trash);
    m_screen->click(shown(QStringLiteral("history.undo.") + idText(second)));
    ASSERT_TRUE(waitUntil([&] { return !m_screen->item(QStringLiteral("history.error"))->isVisible(); }));
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_EQ(model().confirmation(), localizedCount("main.notice.undone %lld", 1, 1));
    model().confirmationLifetime = std::chrono::milliseconds(50);
    m_screen->click(shown(QStringLiteral("history.undo.") + idText(first)));
    ASSERT_TRUE(waitUntil([&] { return model().confirmation().isEmpty(); })) << "the confirmation goes by itself";
}

TEST_F(HistoryScreen, TheRunTheQueueIsRunningIsNotUndone)
{
    QueueTesting::HeldWork held;
    m_queue->setRunnerFactory([&held] {
        return std::make_shared<ConversionRunner>(ConversionRunner::Budget{1, 60}, held.work());
    });
    const QString work = m_dir.filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    QStringList photos;
    for (const char *name : {"a.jpg", "b.jpg"}) {
        photos << work + QLatin1Char('/') + QString::fromLatin1(name);
        ASSERT_TRUE(QFile::copy(Testing::fixturePath(QStringLiteral("engine/photo.jpg")), photos.last()));
    }
    m_queue->intake({QUrl::fromLocalFile(photos[0]), QUrl::fromLocalFile(photos[1])});
    ASSERT_TRUE(settle());
    ASSERT_EQ(m_queue->jobCount(), 2);
    const QUuid batch = QUuid::createUuid();
    m_queue->startRun(batch);
    held.letThrough(1);
    ASSERT_TRUE(waitUntil([&] { return !listedRuns(*m_history).isEmpty(); }));
    const QStringList outputs = listedRuns(*m_history).first().newestRecords.first()->outputPaths();
    ASSERT_EQ(outputs.size(), 1);

    showScreen();
    QQuickItem *undo = shown(QStringLiteral("history.undo.") + idText(batch));
    ASSERT_TRUE(undo);
    m_screen->click(undo);
    EXPECT_TRUE(QFileInfo::exists(outputs.first()));
    EXPECT_FALSE(listedRuns(*m_history).first().newestRecords.first()->undone());
    EXPECT_FALSE(m_screen->item(QStringLiteral("history.error"))->isVisible());

    held.open();
    ASSERT_TRUE(waitUntil([&] { return m_queue->phase().report() && !m_queue->isPacking(); }));
}

TEST_F(HistoryScreen, ACompactOrInertCardAndUndoWhileItsOwnRunIsPacked)
{
    Testing::QuickHarness card(QStringLiteral(R"(import Tamble.Settings
HistoryBatchCard {
    width: 400
    property int opens: 0
    onOpenRequested: opens++
    batch: ({ id: "A", title: "Web", summaryLine: "today", isUndone: false, canUndo: true, moreText: "",
              rows: [{ jobId: "J", skipped: false, sourceLabel: "a.jpg", trailingText: "1 KB" }] })
})"), QSize(480, 320), [](QQmlEngine &engine) { SettingsKit::install(engine); });
    ASSERT_TRUE(card.loaded()) << card.errors().toStdString();
    QQuickItem *undo = card.item(QStringLiteral("history.undo.A"));
    ASSERT_TRUE(undo);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_TRUE(card.item(QStringLiteral("history.row.J"))->isVisible());
    card.root()->setProperty("packingBatchId", QStringLiteral("A"));
    EXPECT_FALSE(undo->isEnabled()) << "its own run's archives are being made";
    card.root()->setProperty("packingBatchId", QStringLiteral("B"));
    EXPECT_TRUE(undo->isEnabled()) << "another run is being packed";

    card.click(card.item(QStringLiteral("title")));
    EXPECT_EQ(card.rootProperty("opens").toInt(), 1);
    card.root()->setProperty("openable", false);
    card.click(card.item(QStringLiteral("title")));
    EXPECT_EQ(card.rootProperty("opens").toInt(), 1) << "a card without an open action is inert";

    card.root()->setProperty("style", 1); // compact
    Testing::processEvents();
    EXPECT_EQ(card.item(QStringLiteral("history.row.J")), nullptr) << "the header row only";
    EXPECT_TRUE(undo->isVisible());
}
