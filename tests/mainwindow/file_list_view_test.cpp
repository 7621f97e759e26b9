#include "mainwindow/file_list_model.h"
#include "mainwindow/main_router.h"
#include "mainwindow/queue_row_presentation.h"
#include "mainwindow/run_follower.h"
#include "platform/localization.h"
#include "ui/quick_harness.h"
#include "queue/queue_test_support.h"
#include "ui/motion.h"

#include <gtest/gtest.h>

#include <QEasingCurve>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QRandomGenerator>
#include <QtQml/qqml.h>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace Tamble;
using namespace Tamble::QueueTesting;
using Tamble::Testing::QuickHarness;

namespace {

QString text(QuickHarness &h, const QString &name)
{
    return h.property(name, "text").toString();
}

bool shown(QuickHarness &h, const QString &name)
{
    QQuickItem *item = h.item(name);
    return item && item->isVisible();
}


class MainWindowViews : public QueueFixture
{
protected:
    void SetUp() override
    {
        QueueFixture::SetUp();
        Motion::shared().setReduceMotion(true);
    }
    void TearDown() override
    {
        Motion::shared().setReduceMotion(false);
        QueueFixture::TearDown();
    }
};


// One photo queued with one output planned beside it, and that output's job.
std::pair<QueueItem, ConversionJob> photoRow()
{
    QueueItem item;
    item.id = QUuid::createUuid();
    item.source = SourceFile{QUrl::fromLocalFile(QStringLiteral("/photos/a.jpg")), UTType::data(), InputKind::image, 1000, std::nullopt};
    ConversionJob job;
    job.id = QUuid::createUuid();
    job.output.url = QUrl::fromLocalFile(QStringLiteral("/photos/a.png"));
    item.outputs = {QueueOutput{QUuid::createUuid(), QueueItemPreview::job(job), std::nullopt}};
    return {item, job};
}

// The item with its one output converted, 1000 bytes to 400.
QueueItem converted(QueueItem item, const ConversionJob &job)
{
    ConversionResult result;
    result.sourceBytes = 1000;
    result.outputBytes = 400;
    result.outputs = {job.output.url};
    item.outputs = {QueueOutput{QUuid::createUuid(), QueueItemPreview::job(job), ConversionOutcome::converted(result)}};
    return item;
}

// The QML of one queue row of that index, reached through the root's `row`.
QString oneRow(int index)
{
    return QStringLiteral("import Tamble.MainWindow\n"
                          "Item { property alias row: row\n"
                          "  QueueRowView { id: row; width: 600; index: %1; fileName: 'a.jpg'; sizeText: '1 KB' } }")
            .arg(index);
}

} // namespace

TEST_F(MainWindowViews, QueueRowShowsItsLinesAndOffersOnlyItsActions)
{
    auto [item, job] = photoRow();
    item = converted(item, job);
    const QVariantMap presentation = QueueRowPresentation::make({item, std::nullopt, false, false, std::nullopt, {}}).toVariant();

    QuickHarness h(oneRow(2), QSize(620, 200));
    ASSERT_TRUE(h.loaded()) << h.errors().toStdString();
    auto *row = h.root()->property("row").value<QQuickItem *>();
    row->setProperty("presentation", presentation);
    Testing::processEvents();

    EXPECT_EQ(row->objectName(), QStringLiteral("main.queue.row.2"));
    const auto ellipsisShown = [&] { return h.item("main.queue.row.2.more")->parentItem()->opacity() > 0; };
    EXPECT_FALSE(ellipsisShown()) << "only while hovered";
    EXPECT_EQ(text(h, "main.queue.row.2.output.0.text"), QStringLiteral("a.png"));
    EXPECT_TRUE(shown(h, "main.queue.row.status")) << "the saving chip";
    EXPECT_TRUE(shown(h, "main.queue.row.2.badge"));
    EXPECT_FALSE(shown(h, "main.queue.row.2.spinner"));
    EXPECT_FALSE(shown(h, "main.queue.row.override"));

    QSignalSpy compared(row, SIGNAL(compare()));
    QSignalSpy removed(row, SIGNAL(remove()));
    h.click(h.item("main.queue.row.2.name"));
    EXPECT_EQ(compared.count(), 1);
    h.click(h.item("main.queue.row.2.remove"));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(compared.count(), 1) << "the cross does not open the comparison";

    // The ellipsis shows while hovered and opens the menu.
    h.hover(h.item("main.queue.row.2.name"));
    ASSERT_TRUE(ellipsisShown());
    h.click(h.item("main.queue.row.2.more"));
    ASSERT_TRUE(Testing::waitUntil([&] { return shown(h, "main.queue.row.2.menu.remove"); }));
    EXPECT_TRUE(shown(h, "main.queue.row.2.menu.compare"));
    EXPECT_FALSE(shown(h, "main.queue.row.2.menu.rerun"));

    // Without removing (during a run) the cross and the remove item go.
    row->setProperty("canRemove", false);
    row->setProperty("canRerun", true);
    Testing::processEvents();
    EXPECT_FALSE(shown(h, "main.queue.row.2.remove"));
    EXPECT_FALSE(shown(h, "main.queue.row.2.menu.remove"));
    EXPECT_TRUE(shown(h, "main.queue.row.2.menu.rerun"));

    // Converting: the spinner and the progress line.
    row->setProperty("isConverting", true);
    row->setProperty("fraction", 0.4);
    QVariantMap converting = QueueRowPresentation::make({item, std::nullopt, true, true, 0.4, {}}).toVariant();
    row->setProperty("presentation", converting);
    Testing::processEvents();
    EXPECT_TRUE(shown(h, "main.queue.row.2.spinner"));
    EXPECT_TRUE(shown(h, "main.queue.row.2.progress"));
    EXPECT_EQ(text(h, "main.queue.row.2.output.0.text"), localized("main.row.converting_percent %lld", 40));
}

// A queue of many rows holds the ring (a canvas with its animation) and the progress line only in
// the row that converts: made when it starts, gone when it ends.
TEST_F(MainWindowViews, OnlyTheConvertingRowHoldsARingAndAProgressLine)
{
    auto [item, job] = photoRow();

    QuickHarness h(oneRow(0), QSize(620, 200));
    ASSERT_TRUE(h.loaded()) << h.errors().toStdString();
    auto *row = h.root()->property("row").value<QQuickItem *>();
    const auto canvases = [&] {
        int count = 0;
        for (QQuickItem *part : Testing::descendants(row))
            count += part->inherits("QQuickCanvasItem") ? 1 : 0;
        return count;
    };
    const auto show = [&](bool converting) {
        row->setProperty("isConverting", converting);
        row->setProperty("fraction", converting ? QVariant(0.4) : QVariant());
        row->setProperty("presentation",
                         QueueRowPresentation::make({item, std::nullopt, converting, converting, std::nullopt, {}}).toVariant());
        Testing::processEvents();
    };
    show(false);
    EXPECT_EQ(canvases(), 0);
    EXPECT_EQ(h.item("main.queue.row.0.progress"), nullptr);

    show(true);
    EXPECT_EQ(canvases(), 1);
    EXPECT_TRUE(shown(h, "main.queue.row.0.spinner"));
    EXPECT_TRUE(shown(h, "main.queue.row.0.ring"));
    EXPECT_TRUE(shown(h, "main.queue.row.0.progress"));

    show(false);
    EXPECT_EQ(canvases(), 0);
    EXPECT_EQ(h.item("main.queue.row.0.progress"), nullptr);
}

// A row starts and stops waiting or converting with the window's spring, whichever way the change
// goes; under reduced motion it takes its new look at once.
TEST_F(MainWindowViews, ARowStartsAndStopsWaitingOrConvertingWithTheSpring)
{
    auto [item, job] = photoRow();
    QuickHarness h(oneRow(0), QSize(620, 200));
    ASSERT_TRUE(h.loaded()) << h.errors().toStdString();
    auto *row = h.root()->property("row").value<QQuickItem *>();
    QQuickItem *accent = h.item(QStringLiteral("main.queue.row.0.converting"));
    ASSERT_TRUE(accent);
    const auto show = [&](bool running, bool converting) {
        row->setProperty("isConverting", converting);
        row->setProperty("presentation",
                         QueueRowPresentation::make({item, std::nullopt, converting, running, std::nullopt, {}}).toVariant());
    };
    // The animation that runs for the change, with the spring's timing.
    const auto springs = [&](const char *motion) {
        const QObject *animation = row->findChild<QObject *>(QLatin1String(motion));
        return animation && animation->property("running").toBool()
               && animation->property("duration").toInt() == Motion::springDuration()
               && animation->property("easing").value<QEasingCurve>() == Motion::spring();
    };
    const struct
    {
        const char *change;
        bool running, converting;
        const char *motion;
        QQuickItem *moved;
        qreal to;
    } changes[] = {
        {"starts waiting", true, false, "queueRow.queuedMotion", row, 0.55},
        {"starts converting", true, true, "queueRow.convertingMotion", accent, 1},
        {"ends converting", false, false, "queueRow.convertingMotion", accent, 0},
        {"waits again", true, false, "queueRow.queuedMotion", row, 0.55},
        {"stops waiting", false, false, "queueRow.queuedMotion", row, 1},
    };
    for (const bool reduced : {false, true}) {
        Motion::shared().setReduceMotion(reduced);
        show(false, false);
        ASSERT_TRUE(Testing::waitUntil([&] { return row->opacity() == 1 && accent->opacity() == 0; }));
        for (const auto &c : changes) {
            SCOPED_TRACE(std::string(c.change) + (reduced ? ", reduced motion" : ""));
            show(c.running, c.converting);
            if (reduced) {
                EXPECT_DOUBLE_EQ(c.moved->opacity(), c.to) << "at once";
            } else {
                EXPECT_TRUE(springs(c.motion));
                EXPECT_TRUE(Testing::waitUntil([&] { return std::abs(c.moved->opacity() - c.to) < 1e-6; }));
            }
        }
    }
    Motion::shared().setReduceMotion(false);
}

// A queue shows hundreds of rows: a row makes its own-target badge, its status badge and its
// stand-in type icon only while it shows them, and holds none of them hidden.
TEST_F(MainWindowViews, ARowMakesOnlyThePartsItShows)
{
    auto [item, job] = photoRow();
    QuickHarness h(oneRow(0), QSize(620, 200));
    ASSERT_TRUE(h.loaded()) << h.errors().toStdString();
    auto *row = h.root()->property("row").value<QQuickItem *>();
    const auto typeIcons = [&] {
        QList<QQuickItem *> icons;
        for (QQuickItem *part : Testing::descendants(row)) {
            if (part->inherits("Tamble::FileTypeIcon"))
                icons << part;
        }
        return icons;
    };
    const QVariantMap planned = QueueRowPresentation::make({item, std::nullopt, false, false, std::nullopt, {}}).toVariant();
    const QVariantMap done =
            QueueRowPresentation::make({converted(item, job), std::nullopt, false, false, std::nullopt, {}}).toVariant();

    struct Case
    {
        const char *what;
        QVariantMap presentation;
        QString overrideName;
        bool isPlannable;
        bool badge;
    };
    const Case cases[] = {
        {"planned", planned, QString(), true, false},
        {"with a target of its own", planned, QStringLiteral("WebP"), true, false},
        {"converted", done, QString(), true, true},
        {"rejected", planned, QString(), false, false},
    };
    for (const Case &c : cases) {
        row->setProperty("presentation", c.presentation);
        row->setProperty("overrideName", c.overrideName);
        row->setProperty("isPlannable", c.isPlannable);
        row->setProperty("url", c.isPlannable ? QUrl::fromLocalFile(QStringLiteral("/photos/a.jpg")) : QUrl());
        Testing::processEvents();
        // What went away is deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SCOPED_TRACE(c.what);

        QQuickItem *own = h.item(QStringLiteral("main.queue.row.override"));
        EXPECT_EQ(own != nullptr, !c.overrideName.isEmpty());
        if (own) {
            EXPECT_TRUE(own->isVisible());
            EXPECT_GT(own->width(), 0);
        }
        QQuickItem *badge = h.item(QStringLiteral("main.queue.row.0.badge"));
        EXPECT_EQ(badge != nullptr, c.badge);
        if (badge) {
            EXPECT_TRUE(badge->isVisible());
        }
        EXPECT_EQ(h.item(QStringLiteral("main.queue.row.0.spinner")), nullptr);
        // One type icon, under the thumbnail or alone for a file that cannot be converted, named
        // after the file either way.
        const QList<QQuickItem *> icons = typeIcons();
        ASSERT_EQ(icons.size(), 1);
        EXPECT_TRUE(icons.first()->isVisible());
        EXPECT_EQ(icons.first()->property("fileName").toString(), QStringLiteral("a.jpg"));
    }
}

// A row's title and output lines share columns: the status under the name past the arrow's column,
// the sizes right-aligned in one column, the chips at the right edge; the own-target badge follows
// the name; each part is centred in its line's height.
TEST_F(MainWindowViews, ARowsTitleAndLinesShareTheirColumns)
{
    auto [item, job] = photoRow();
    item = converted(item, job);
    QuickHarness h(QStringLiteral("import Tamble.MainWindow\n"
                                  "Item { property alias row: row\n"
                                  "  QueueRowView { id: row; width: 600; index: 0; fileName: 'a.jpg'; sizeText: '1 KB';"
                                  " overrideName: 'WebP' } }"),
                   QSize(620, 200));
    ASSERT_TRUE(h.loaded()) << h.errors().toStdString();
    h.root()->property("row").value<QQuickItem *>()->setProperty(
        "presentation", QueueRowPresentation::make({item, std::nullopt, false, false, std::nullopt, {}}).toVariant());
    Testing::processEvents();
    h.grab();

    const auto rect = [](QQuickItem *part) { return part->mapRectToScene(QRectF(0, 0, part->width(), part->height())); };
    const auto textItem = [&](const QString &text) -> QQuickItem * {
        for (QQuickItem *part : Testing::descendants(h.root())) {
            if (part->inherits("QQuickText") && part->property("text").toString() == text)
                return part;
        }
        return nullptr;
    };
    QQuickItem *nameItem = h.item(QStringLiteral("main.queue.row.0.name"));
    QQuickItem *own = h.item(QStringLiteral("main.queue.row.override"));
    QQuickItem *status = h.item(QStringLiteral("main.queue.row.0.output.0.text"));
    QQuickItem *chip = h.item(QStringLiteral("main.queue.row.status"));
    QQuickItem *sourceSize = textItem(QStringLiteral("1 KB"));
    ASSERT_TRUE(nameItem && own && status && chip && sourceSize);
    QQuickItem *outputSize = nullptr;
    for (QQuickItem *part : status->parentItem()->childItems()) {
        if (part != status && part->inherits("QQuickText"))
            outputSize = part;
    }
    ASSERT_TRUE(outputSize);

    const QRectF name = rect(nameItem), badge = rect(own), line = rect(status), chipRect = rect(chip);
    const QRectF sizes[] = {rect(sourceSize), rect(outputSize)};
    EXPECT_EQ(line.left(), name.left() + 12 + 8);
    EXPECT_EQ(badge.left(), name.right() + 8);
    EXPECT_GT(name.width(), 0);
    for (const QRectF &size : sizes) {
        EXPECT_EQ(size.width(), 72);
        EXPECT_EQ(size.right() + 8 + 64, chipRect.right());
    }
    EXPECT_EQ(line.right() + 8, sizes[1].left());
    EXPECT_EQ(badge.right() + 8, sizes[0].left());
    EXPECT_NEAR(badge.center().y(), name.center().y(), 0.5);
    EXPECT_NEAR(sizes[0].center().y(), name.center().y(), 0.5);
    EXPECT_NEAR(sizes[1].center().y(), line.center().y(), 0.5);
    EXPECT_NEAR(chipRect.center().y(), line.center().y(), 0.5);
    EXPECT_GE(line.top(), name.bottom()) << "the line under the title";
    // Placed without a layout of their own: a queue makes a line for every output of every row.
    QList<QQuickItem *> lineParts = Testing::descendants(status->parentItem());
    lineParts << status->parentItem();
    for (QQuickItem *part : lineParts)
        EXPECT_FALSE(part->inherits("QQuickLayout")) << part->metaObject()->className();
}

// While the pointer is elsewhere a row's ellipsis is hidden (though it stays in the tab order): its
// pill then keeps no picture, where the software renderer keeps one for a rounded rectangle shown.
TEST_F(MainWindowViews, AHiddenEllipsisKeepsNoPictureOfItsPill)
{
    auto [item, job] = photoRow();
    const QVariantMap presentation = QueueRowPresentation::make({item, std::nullopt, false, false, std::nullopt, {}}).toVariant();
    // The heap taken per row by 50 rows once drawn, all in the window.
    const auto perRowKb = [&](bool actionsShown) {
        QuickHarness h(QStringLiteral("import Tamble.MainWindow\n"
                                      "Column { id: rows; property int count: 0; property var presentation\n"
                                      "  Repeater { model: rows.count\n"
                                      "    QueueRowView { width: 600; fileName: 'a.jpg'; sizeText: '1 KB';"
                                      " presentation: rows.presentation; alwaysShowsActions: %1 } } }")
                           .arg(actionsShown ? QStringLiteral("true") : QStringLiteral("false")),
                       QSize(620, 3000));
        EXPECT_TRUE(h.loaded()) << h.errors().toStdString();
        h.root()->setProperty("presentation", presentation);
        const double perRow = h.heapKbPerItem("count", 2, 50);
        EXPECT_EQ(h.item(QStringLiteral("main.queue.row.0.more"))->parentItem()->opacity() > 0, actionsShown);
        return perRow;
    };
    const double hidden = perRowKb(false);
    const double shown = perRowKb(true);
    EXPECT_LT(hidden, shown - 3) << "hidden " << hidden << " kB, shown " << shown << " kB a row";
}

// A file's More menu is as wide as its longest entry in every interface language, and stays in the
// window though the ellipsis sits at the row's right edge.
TEST_F(MainWindowViews, AFilesMoreMenuShowsEveryEntryWholeInEveryLanguage)
{
    QuickHarness h(QStringLiteral("import Tamble.MainWindow\n"
                                  "Item { property alias row: row\n"
                                  "  QueueRowView { id: row; x: 10; width: 600; index: 0; fileName: 'a.jpg';"
                                  " sizeText: '1 KB'; canRerun: true; alwaysShowsActions: true } }"),
                   QSize(620, 400));
    ASSERT_TRUE(h.loaded()) << h.errors().toStdString();
    Testing::processEvents();
    // The menu is made when it first opens.
    EXPECT_FALSE(h.root()->findChild<QObject *>(QStringLiteral("main.queue.row.0.menu")));
    h.click(h.item(QStringLiteral("main.queue.row.0.more")));
    QObject *menu = h.root()->findChild<QObject *>(QStringLiteral("main.queue.row.0.menu"));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(Testing::waitUntil([&] { return menu->property("opened").toBool(); }));
    QMetaObject::invokeMethod(menu, "close");
    ASSERT_TRUE(Testing::waitUntil([&] { return !menu->property("visible").toBool(); }));
    // English last, so the harness is left in it.
    QStringList languages = supportedLanguageCodes();
    languages.removeAll(QStringLiteral("en"));
    languages.append(QStringLiteral("en"));
    for (const QString &language : languages) {
        installUILanguage(language);
        h.engine().retranslate();
        Testing::processEvents();
        h.click(h.item(QStringLiteral("main.queue.row.0.more")));
        ASSERT_TRUE(Testing::waitUntil([&] { return menu->property("opened").toBool(); })) << language.toStdString();
        int entries = 0;
        const int count = menu->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem *entry = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, i));
            if (!entry || !entry->isVisible() || !entry->inherits("QQuickMenuItem"))
                continue;
            ++entries;
            for (QQuickItem *label : Testing::descendants(entry)) {
                if (!label->inherits("QQuickText") || !label->isVisible())
                    continue;
                EXPECT_FALSE(label->property("truncated").toBool())
                    << language.toStdString() << ": " << label->property("text").toString().toStdString();
                const QRectF drawn = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
                EXPECT_GE(drawn.left(), 0) << language.toStdString();
                EXPECT_LE(drawn.right(), h.window().width())
                    << language.toStdString() << ": " << label->property("text").toString().toStdString();
            }
        }
        EXPECT_EQ(entries, 4) << language.toStdString() << ": compare, reveal, convert again, remove";
        QMetaObject::invokeMethod(menu, "close");
        ASSERT_TRUE(Testing::waitUntil([&] { return !menu->property("visible").toBool(); }));
    }
}

// A row that will be skipped says so, and gives its reason in a tooltip over the line (and in what
// it reads to a screen reader). Every line shows its reason in the window's one shared tooltip: a
// row holds no tooltip of its own for each of its lines.
TEST_F(MainWindowViews, AWillBeSkippedLineGivesItsReasonInTheSharedTooltip)
{
    QueueItem item;
    item.id = QUuid::createUuid();
    item.source = SourceFile{QUrl::fromLocalFile(QStringLiteral("/photos/a.jpg")), UTType::data(), InputKind::image, 1000, std::nullopt};
    item.outputs = {QueueOutput{QUuid::createUuid(), QueueItemPreview::skipped(SkipReason::alreadyConverted()), std::nullopt},
                    QueueOutput{QUuid::createUuid(), QueueItemPreview::skipped(SkipReason::alreadySmallEnough()), std::nullopt}};
    const QVariantMap presentation = QueueRowPresentation::make({item, std::nullopt, false, false, std::nullopt, {}}).toVariant();

    QuickHarness h(oneRow(0), QSize(620, 200));
    ASSERT_TRUE(h.loaded()) << h.errors().toStdString();
    h.root()->property("row").value<QQuickItem *>()->setProperty("presentation", presentation);
    Testing::processEvents();

    const QString reasons[] = {SkipReason::alreadyConverted().localizedText(), SkipReason::alreadySmallEnough().localizedText()};
    QQuickItem *lines[] = {h.item(QStringLiteral("main.queue.row.0.output.0.text")),
                           h.item(QStringLiteral("main.queue.row.0.output.1.text"))};
    ASSERT_TRUE(lines[0] && lines[1]);
    for (QQuickItem *line : lines)
        EXPECT_EQ(line->property("text").toString(), localized("main.row.will_skip"));
    const QString spoken = QueueRowPresentation::make({item, std::nullopt, false, false, std::nullopt, {}}).accessibilitySummary;
    for (const QString &reason : reasons)
        EXPECT_TRUE(spoken.contains(reason)) << "the row reads the reason";

    // The tooltips the row's items hold, and the one the engine shares.
    auto tooltipsOfTheRow = [&] {
        QList<QObject *> tooltips;
        for (QQuickItem *item : Testing::descendants(h.root())) {
            for (QObject *child : item->findChildren<QObject *>(Qt::FindDirectChildrenOnly)) {
                if (child->inherits("QQuickToolTip"))
                    tooltips.append(child);
            }
        }
        return tooltips;
    };
    auto shownTooltip = [&](const QString &reason) -> QObject * {
        for (QObject *object : h.engine().findChildren<QObject *>()) {
            if (object->inherits("QQuickToolTip") && object->property("visible").toBool()
                && object->property("text").toString() == reason)
                return object;
        }
        return nullptr;
    };
    EXPECT_TRUE(tooltipsOfTheRow().isEmpty());
    EXPECT_FALSE(shownTooltip(reasons[0]));
    h.hover(lines[0]);
    EXPECT_TRUE(Testing::waitUntil([&] { return shownTooltip(reasons[0]); })) << "no tooltip with the reason over the line";
    QObject *first = shownTooltip(reasons[0]);
    h.hover(lines[1]);
    EXPECT_TRUE(Testing::waitUntil([&] { return shownTooltip(reasons[1]); })) << "no tooltip with the reason over the second line";
    EXPECT_EQ(shownTooltip(reasons[1]), first) << "each line made a tooltip of its own";
    EXPECT_TRUE(tooltipsOfTheRow().isEmpty()) << "a line made a tooltip of its own";
}

TEST_F(MainWindowViews, RunFollowerScrollsToTheConvertingRowUntilTheWheelTurns)
{
    HeldWork held;
    holdRuns(held);
    MainRouter router;
    FileListModel files(&queue(), &router);
    queue().intake({url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg"))),
                    url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("b.jpg")))});
    ASSERT_TRUE(settle());

    QQuickWindow window;
    window.resize(100, 100);
    window.show();
    RunFollower follower;
    follower.setModel(&files);
    follower.setRunning(true);
    QSignalSpy scrolls(&follower, &RunFollower::scrollTo);

    // Wheel turns while nothing converts do not take over.
    QWheelEvent idleWheel(QPointF(10, 10), QPointF(10, 10), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&window, &idleWheel);

    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(Testing::waitUntil([&] { return !scrolls.isEmpty(); })) << "the idle wheel took nothing over";
    EXPECT_EQ(scrolls.last()[0].toInt(), 0);

    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&window, &wheel);
    const qsizetype before = scrolls.size();
    held.letThrough(1);
    ASSERT_TRUE(Testing::waitUntil([&] { return files.convertingRow() == 1; }));
    EXPECT_EQ(scrolls.size(), before) << "the user scrolls now";

    held.open();
    ASSERT_TRUE(finishRun());
    follower.setRunning(false);

    // The next run is followed again.
    HeldWork next;
    holdRuns(next);
    takeIn({url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("c.jpg")))});
    ASSERT_TRUE(settle());
    follower.setRunning(true);
    const qsizetype afterFirstRun = scrolls.size();
    queue().startRun(QUuid::createUuid());
    EXPECT_TRUE(Testing::waitUntil([&] { return scrolls.size() > afterFirstRun; })) << "the next run follows again";
    next.open();
    ASSERT_TRUE(finishRun());
}

TEST_F(MainWindowViews, RunFollowerScrollsAFewTimesASecondHoweverOftenTheRunMoves)
{
    HeldWork held;
    holdRuns(held);
    MainRouter router;
    FileListModel files(&queue(), &router);
    queue().intake({url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg"))),
                    url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("b.jpg")))});
    ASSERT_TRUE(settle());
    RunFollower follower;
    follower.setModel(&files);
    follower.setRunning(true);
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(Testing::waitUntil([&] { return files.convertingRow() == 0; }));
    QTest::qWait(RunFollower::kFollowIntervalMs * 2);

    // A batch of small files moves the converting row many times between two frames.
    QSignalSpy scrolls(&follower, &RunFollower::scrollTo);
    for (int move = 0; move < 200; ++move)
        Q_EMIT files.convertingChanged();
    EXPECT_EQ(scrolls.size(), 1) << "the first move scrolls at once";
    ASSERT_TRUE(Testing::waitUntil([&] { return scrolls.size() == 2; })) << "the others once the interval is over";
    QTest::qWait(RunFollower::kFollowIntervalMs * 2);
    EXPECT_EQ(scrolls.size(), 2);
    EXPECT_EQ(scrolls.last()[0].toInt(), files.convertingRow());

    held.open();
    ASSERT_TRUE(finishRun());
}

// A file list with a strip below it that the pointer goes to when it leaves the list. `extra` is
// more QML inside the root, beside the list (`files`).
QString listWithRoomBelow(QSize list, const QString &extra = {})
{
    return QStringLiteral("import Tamble.MainWindow\n"
                          "Item { property alias model: files.model\n"
                          "  FileList { id: files; width: %1; height: %2 }\n%3 }")
        .arg(list.width())
        .arg(list.height())
        .arg(extra);
}

// Moves the pointer into that strip, away from the list.
void pointerAway(QuickHarness &h)
{
    const QPoint away(h.window().width() / 2, h.window().height() - 10);
    QTest::mouseMove(&h.window(), away - QPoint(1, 0));
    QTest::mouseMove(&h.window(), away);
    Testing::processEvents();
}

// Files coming and going: a row grows in and fades in, or fades out and gives up its height, with
// the window's spring; a group folding or opening does the same with an ease in and out of 0.22 s.
// With reduced motion the list changes at once. Every value a row's height share and opacity take is
// noted as the row takes it, so that however late the test looks, it sees where each set off and
// where it ended.
TEST_F(MainWindowViews, RowsComeAndGoWithTheSpringAndAGroupFoldsWithItsEase)
{
    MainRouter router;
    FileListModel files(&queue(), &router);
    const auto photo = [&](const QString &name) { return url(place(QStringLiteral("intake/photo.jpg"), name)); };
    queue().intake({photo(QStringLiteral("a.jpg")), photo(QStringLiteral("b.jpg"))});
    ASSERT_TRUE(settle());
    QuickHarness h(listWithRoomBelow(QSize(600, 400),
                                     QStringLiteral(
                                         "property var trail: []\n"
                                         "property var followed: []\n"
                                         "function nameOf(entry) {\n"
                                         "  for (let i = 0; i < entry.children.length; ++i)\n"
                                         "    if (entry.children[i].fileName !== undefined) return entry.children[i].fileName\n"
                                         "  return '' }\n"
                                         "function note(entry, property) { trail.push([nameOf(entry), property, entry[property]]) }\n"
                                         "function clearTrail() { trail = [] }\n"
                                         "Connections { target: files.listView.contentItem\n"
                                         "  function onChildrenChanged() {\n"
                                         "    const entries = files.listView.contentItem.children\n"
                                         "    for (let i = 0; i < entries.length; ++i) {\n"
                                         "      const entry = entries[i]\n"
                                         "      if (entry.presence === undefined || entry.facts !== undefined\n"
                                         "          || followed.indexOf(entry) >= 0) continue\n"
                                         "      followed.push(entry)\n"
                                         "      entry.presenceChanged.connect(() => note(entry, 'presence'))\n"
                                         "      entry.opacityChanged.connect(() => note(entry, 'opacity'))\n"
                                         "    } } }")),
                   QSize(600, 440), [](QQmlEngine &) {});
    ASSERT_TRUE(h.loaded()) << h.errors().toStdString();
    h.root()->setProperty("model", QVariant::fromValue(&files));
    Testing::processEvents();
    pointerAway(h);
    QQuickItem *list = h.item(QStringLiteral("main.queue.list"));
    QQuickItem *fileList = h.item(QStringLiteral("main.queue"));
    ASSERT_TRUE(list && fileList);
    // The list moves no row by a transition of its own: a row comes and goes by its height, and the
    // rows around it are laid out afresh at every step.
    for (const char *role : {"add", "remove", "displaced", "addDisplaced", "removeDisplaced"})
        EXPECT_EQ(list->property(role).value<QObject *>(), nullptr) << role;

    // The values the property of a file's entries took since the trail was last cleared, in order.
    const auto took = [&](const char *file, const char *property) {
        QList<qreal> values;
        QVariant trail = h.root()->property("trail");
        if (trail.metaType() == QMetaType::fromType<QJSValue>())
            trail = trail.value<QJSValue>().toVariant();
        for (const QVariant &step : trail.toList()) {
            const QVariantList fields = step.toList();
            if (fields.value(0).toString() == QLatin1String(file) && fields.value(1).toString() == QLatin1String(property))
                values << fields.value(2).toReal();
        }
        return values;
    };
    const auto clearTrail = [&] { QMetaObject::invokeMethod(h.root(), "clearTrail"); };
    // Whether the entry's animation of that name has every part of it with that timing.
    const auto timed = [&](QQuickItem *entry, const char *name, int duration, const QEasingCurve &easing) {
        QObject *animation = entry ? entry->findChild<QObject *>(QLatin1String(name)) : nullptr;
        if (!animation)
            return false;
        QList<QObject *> parts = animation->findChildren<QObject *>(Qt::FindDirectChildrenOnly);
        if (parts.isEmpty())
            parts = {animation};
        return std::all_of(parts.cbegin(), parts.cend(), [&](const QObject *part) {
            return part->property("duration").toInt() == duration
                && part->property("easing").value<QEasingCurve>() == easing;
        });
    };
    const auto spring = [&](QQuickItem *entry, const char *name) {
        return timed(entry, name, Motion::springDuration(), Motion::spring());
    };
    const auto eased = [&](QQuickItem *entry, const char *name) {
        return timed(entry, name, 220, QEasingCurve(QEasingCurve::InOutQuad));
    };
    const auto rowEntry = [&](int index) {
        QQuickItem *row = h.item(QStringLiteral("main.queue.row.%1").arg(index));
        return row ? row->parentItem() : nullptr;
    };
    const auto whole = [](QQuickItem *entry) {
        return entry && entry->opacity() == 1 && entry->property("presence").toReal() == 1;
    };
    const auto gone = [](const QPointer<QQuickItem> &entry) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !entry || !entry->isVisible() || !entry->parentItem();
    };
    // Set off from nothing and come to `to`, through the values between (at once: no value between).
    const auto wentFromTo = [](const QList<qreal> &values, qreal from, qreal to) {
        return !values.isEmpty() && values.first() == from && values.last() == to;
    };
    const QString token = files.data(files.index(0), FileListModel::SectionRole).toString();

    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        Motion::shared().setReduceMotion(reduced);
        const char *arriving = reduced ? "d.jpg" : "c.jpg";

        // A file arrives: it grows in and fades in.
        clearTrail();
        queue().intake({photo(QLatin1String(arriving))});
        ASSERT_TRUE(settle());
        ASSERT_TRUE(Testing::waitUntil([&] { return rowEntry(2) && whole(rowEntry(2)); }));
        if (!reduced) {
            EXPECT_TRUE(spring(rowEntry(2), "main.queue.row.arriving"));
            EXPECT_TRUE(wentFromTo(took(arriving, "presence"), 0, 1)) << "it grows in";
            EXPECT_TRUE(wentFromTo(took(arriving, "opacity"), 0, 1)) << "it fades in";
        } else {
            EXPECT_EQ(took(arriving, "presence"), QList<qreal>()) << "it is there at once";
        }

        // It leaves, the pointer away from the list: it fades out and gives up its height.
        QPointer<QQuickItem> leaving = rowEntry(2);
        if (!reduced) {
            EXPECT_TRUE(spring(leaving, "main.queue.row.fading"));
            EXPECT_TRUE(spring(leaving, "main.queue.row.closing"));
        }
        clearTrail();
        files.removeItem(files.data(files.index(2), FileListModel::ItemIDRole).toString());
        ASSERT_TRUE(Testing::waitUntil([&] { return gone(leaving); }));
        if (!reduced) {
            EXPECT_EQ(took(arriving, "opacity").value(took(arriving, "opacity").size() - 1, -1), 0) << "it fades out";
            EXPECT_EQ(took(arriving, "presence").value(took(arriving, "presence").size() - 1, -1), 0)
                << "and gives up its height";
        }

        // The group folds: its rows leave with the fold's ease, and come back with it.
        QPointer<QQuickItem> folded = rowEntry(1);
        if (!reduced) {
            EXPECT_TRUE(eased(folded, "main.queue.row.folding"));
            EXPECT_TRUE(eased(folded, "main.queue.row.unfolding"));
        }
        clearTrail();
        QMetaObject::invokeMethod(fileList, "toggleCollapsed", Q_ARG(QVariant, token));
        // The folded group keeps one empty entry; its rows are gone.
        ASSERT_TRUE(Testing::waitUntil([&] { return list->property("count").toInt() == 1 && gone(folded); }));
        if (!reduced) {
            EXPECT_EQ(took("b.jpg", "presence").value(took("b.jpg", "presence").size() - 1, -1), 0)
                << "the rows close as the group folds";
        }
        clearTrail();
        QMetaObject::invokeMethod(fileList, "toggleCollapsed", Q_ARG(QVariant, token));
        ASSERT_TRUE(Testing::waitUntil([&] { return rowEntry(1) && whole(rowEntry(1)); }));
        if (!reduced) {
            EXPECT_TRUE(wentFromTo(took("b.jpg", "presence"), 0, 1)) << "and grow in as it opens";
        }

        // A file that comes after the fold arrives with the spring again.
        if (!reduced) {
            clearTrail();
            queue().intake({photo(QStringLiteral("e.jpg"))});
            ASSERT_TRUE(settle());
            ASSERT_TRUE(Testing::waitUntil([&] { return rowEntry(2) && whole(rowEntry(2)); }));
            EXPECT_TRUE(wentFromTo(took("e.jpg", "presence"), 0, 1));
        }
    }
}

// One header or row of the file list as it stands: a header by its identifier, a row by its file
// name, a folded group's entry as "folded", a row on its way out as "leaving".
struct Standing
{
    QString name;
    QRectF box;
    QQuickItem *item = nullptr;
};

QList<Standing> standing(QQuickItem *list)
{
    QList<Standing> found;
    for (QQuickItem *child : list->property("contentItem").value<QQuickItem *>()->childItems()) {
        if (!child->isVisible() || child->height() <= 0)
            continue;
        QString name;
        if (child->property("facts").isValid()) {
            name = child->property("identifier").toString();
        } else if (child->property("folded").isValid()) {
            const auto *row = child->property("place").value<QQuickItem *>();
            name = row ? row->property("fileName").toString()
                       : QLatin1String(child->property("folded").toBool() ? "folded" : "leaving");
        } else {
            continue;
        }
        found.append({name, QRectF(child->x(), child->y(), child->width(), child->height()), child});
    }
    std::sort(found.begin(), found.end(), [](const Standing &a, const Standing &b) { return a.box.y() < b.box.y(); });
    return found;
}

// What does not stand where the list's layout puts it: one after the other from the top of the list
// (the first its margin below the top of what the list shows), each header and row whole, none on its
// way in or out.
QStringList misplaced(QQuickItem *list)
{
    QStringList found;
    const QList<Standing> shown = standing(list);
    if (shown.isEmpty())
        return found;
    const qreal top = shown.first().box.y() - list->property("contentY").toReal();
    // Exactly, within rounding: a place the list has yet to lay out after the last step of a change
    // stands a fraction off.
    if (std::abs(top - list->property("topMargin").toReal()) > 0.001)
        found << QStringLiteral("%1 shown at %2").arg(shown.first().name).arg(top);
    qreal at = shown.first().box.y();
    for (const Standing &place : shown) {
        if (std::abs(place.box.y() - at) > 0.001)
            found << QStringLiteral("%1 at %2, not %3").arg(place.name).arg(place.box.y()).arg(at);
        const QVariant presence = place.item->property("presence");
        if (place.item->opacity() != 1 || (presence.isValid() && presence.toReal() != 1))
            found << QStringLiteral("%1 on its way").arg(place.name);
        at = place.box.y() + place.box.height();
    }
    return found;
}

// The shown Remove buttons of headers and rows under a point of the window.
QStringList removeButtonsAt(QQuickItem *root, QPointF point)
{
    QStringList found;
    for (QQuickItem *item : Testing::descendants(root)) {
        if (item->objectName().endsWith(QLatin1String(".remove")) && item->isVisible() && item->isEnabled()
            && item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).contains(point))
            found << item->objectName();
    }
    return found;
}

// Generated queues of two to four groups (loose photos, sounds, documents, a dropped folder's photos)
// of one to three files, through generated removals, folds and arrivals, with the motion on and under
// reduced motion: after each the headers and rows stand where the layout puts them, and a removal
// clicked while the pointer rests on the list moves nothing below what left (no Remove comes under
// the pointer) until the pointer has left the list, when the place closes.
TEST_F(MainWindowViews, RowsAndHeadersStandWhereTheLayoutPutsThemAndNothingMovesUnderARestingPointer)
{
    MainRouter router;
    FileListModel files(&queue(), &router);
    QuickHarness h(listWithRoomBelow(QSize(600, 1100)), QSize(600, 1140), [](QQmlEngine &) {});
    ASSERT_TRUE(h.loaded()) << h.errors().toStdString();
    h.root()->setProperty("model", QVariant::fromValue(&files));
    Testing::processEvents();
    QQuickItem *fileList = h.item(QStringLiteral("main.queue"));
    QQuickItem *list = h.item(QStringLiteral("main.queue.list"));
    ASSERT_TRUE(fileList && list);
    const auto leave = [&] { pointerAway(h); };
    const auto tokens = [&] {
        QStringList found;
        for (int i = 0; i < files.rowCount(); ++i) {
            const QString token = files.data(files.index(i), FileListModel::SectionRole).toString();
            if (!found.contains(token))
                found << token;
        }
        return found;
    };
    // Every group's header and every entry of the model shown (they all fit), where the layout puts them.
    const auto laidOut = [&] {
        const auto done = [&] {
            const QList<Standing> shown = standing(list);
            const auto headers = std::count_if(shown.cbegin(), shown.cend(), [](const Standing &s) {
                return s.item->property("isGroupHeader").toBool();
            });
            return headers == tokens().size() && shown.size() - headers == files.rowCount() && misplaced(list).isEmpty();
        };
        if (Testing::waitUntil(done, 20000))
            return true;
        QStringList seen;
        for (const Standing &place : standing(list))
            seen << QStringLiteral("%1 at %2").arg(place.name).arg(place.box.y());
        ADD_FAILURE() << "laid out: " << seen.join(QLatin1String(", ")).toStdString() << "; wrong: "
                      << misplaced(list).join(QLatin1String("; ")).toStdString();
        return false;
    };
    const auto rows = [&] {
        QList<QQuickItem *> found;
        for (const Standing &place : standing(list)) {
            if (auto *row = place.item->property("place").value<QQuickItem *>())
                found << row;
        }
        return found;
    };
    const auto removeOf = [&](QQuickItem *item) {
        for (QQuickItem *child : Testing::descendants(item)) {
            if (child->objectName().endsWith(QLatin1String(".remove")))
                return child;
        }
        return static_cast<QQuickItem *>(nullptr);
    };
    // Clicks the Remove of a header or row and leaves the pointer there: what stood below it stands
    // where it stood once it has faded out, and no Remove is under the pointer; the place closes once
    // the pointer has gone.
    const auto removeResting = [&](QQuickItem *place) {
        QQuickItem *button = removeOf(place);
        ASSERT_TRUE(button);
        const qreal top = place->y();
        // Where each place below stands on screen: the list may move its origin as a place leaves,
        // which shifts the places within the list but not on screen.
        const auto onScreen = [](QQuickItem *item) { return item->mapToScene(QPointF()).y(); };
        QHash<QQuickItem *, qreal> below;
        for (const Standing &other : standing(list)) {
            if (other.box.y() > top)
                below.insert(other.item, onScreen(other.item));
        }
        h.hover(button);
        const QPointF pointer = Testing::sceneCentre(button);
        const QPointer<QQuickItem> removed = place;
        const QString identifier = place->property("identifier").toString();
        h.click(button);
        // The list takes the removal in its next layout; what was removed has faded out, or gone.
        ASSERT_TRUE(Testing::waitUntil([&] {
            const bool shown = removed && removed->isVisible() && removed->opacity() > 0 && removed->height() > 0
                && removed->property("identifier").toString() == identifier
                && (removed->property("facts").isValid() || removed->property("place").value<QQuickItem *>());
            const auto places = standing(list);
            return !shown && std::none_of(places.cbegin(), places.cend(), [](const Standing &s) {
                       return s.item->opacity() > 0 && s.item->opacity() < 1;
                   });
        })) << "what was removed fades out";
        EXPECT_EQ(removeButtonsAt(h.root(), pointer), QStringList());
        // Within a hundredth of a pixel: a spring's last step may still settle a place onto its pixel.
        for (auto it = below.cbegin(); it != below.cend(); ++it)
            EXPECT_NEAR(onScreen(it.key()), it.value(), 0.01) << "moved below the removal";
        leave();
    };

    for (const bool reduced : {false, true}) {
        Motion::shared().setReduceMotion(reduced);
        for (quint32 seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(QStringLiteral("%1, case %2").arg(reduced ? "reduced motion" : "motion").arg(seed).toStdString());
            QRandomGenerator random(seed + (reduced ? 100 : 0));
            queue().clear();
            leave();
            ASSERT_TRUE(Testing::waitUntil([&] { return standing(list).isEmpty(); }));

            // The files, group by group in a generated order.
            const QString tag = QStringLiteral("%1-%2").arg(int(reduced)).arg(seed);
            QList<std::function<QUrl(int)>> kinds = {
                [&](int i) { return url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("photo-%1-%2.jpg").arg(tag).arg(i))); },
                [&](int i) { return url(place(QStringLiteral("intake/tone.wav"), QStringLiteral("sound-%1-%2.wav").arg(tag).arg(i))); },
                [&](int i) { return url(place(QStringLiteral("pdf/plain.pdf"), QStringLiteral("document-%1-%2.pdf").arg(tag).arg(i))); },
                [&](int i) { return url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("Trip-%1/trip-%2.jpg").arg(tag).arg(i))); },
            };
            std::shuffle(kinds.begin(), kinds.end(), random);
            // The folder's photos are taken in as the folder itself.
            const QUrl trip = url(work(QStringLiteral("Trip-%1").arg(tag)));
            QList<QUrl> urls;
            const int groups = 2 + int(random.bounded(3));
            for (int g = 0; g < groups; ++g) {
                const int count = 1 + int(random.bounded(3));
                for (int i = 0; i < count; ++i) {
                    const QUrl file = kinds[g](i);
                    const QUrl taken = file.path().startsWith(trip.path() + QLatin1Char('/')) ? trip : file;
                    if (!urls.contains(taken))
                        urls << taken;
                }
            }
            queue().intake(urls);
            ASSERT_TRUE(settle());
            ASSERT_TRUE(laidOut());

            for (int step = 0; step < 4 && !standing(list).isEmpty(); ++step) {
                SCOPED_TRACE(QStringLiteral("step %1").arg(step).toStdString());
                const QList<QQuickItem *> shownRows = rows();
                const QStringList groupTokens = tokens();
                // A row, half the time the last of a group of several: the row above it takes the
                // gap below the card.
                const auto pickRow = [&] {
                    QList<QQuickItem *> lastOfSeveral;
                    for (QQuickItem *row : shownRows) {
                        const QModelIndex at = files.index(row->property("entryIndex").toInt());
                        if (files.data(at, FileListModel::IsLastRole).toBool() && files.data(at, FileListModel::IndexRole).toInt() > 0)
                            lastOfSeveral << row;
                    }
                    const QList<QQuickItem *> &from = !lastOfSeveral.isEmpty() && random.bounded(2) ? lastOfSeveral : shownRows;
                    return from[random.bounded(from.size())];
                };
                switch (random.bounded(5)) {
                case 0: // a row's Remove, clicked
                    if (!shownRows.isEmpty())
                        removeResting(pickRow()->parentItem());
                    break;
                case 1: { // a group's Remove, clicked
                    QList<QQuickItem *> headers;
                    for (const Standing &place : standing(list)) {
                        if (place.item->property("isGroupHeader").toBool())
                            headers << place.item;
                    }
                    removeResting(headers[random.bounded(headers.size())]);
                    break;
                }
                case 2: // a row removed with the pointer away (a screen reader's press, the menu)
                    if (!shownRows.isEmpty())
                        files.removeItem(files.data(files.index(pickRow()->property("entryIndex").toInt()),
                                                    FileListModel::ItemIDRole).toString());
                    break;
                case 3: // a group folds or opens
                    QMetaObject::invokeMethod(fileList, "toggleCollapsed",
                                              Q_ARG(QVariant, groupTokens[random.bounded(groupTokens.size())]));
                    break;
                default: // a file arrives in a group there is, or one of its own
                    queue().intake({url(place(QStringLiteral("intake/tone.wav"),
                                              QStringLiteral("late-%1-%2.wav").arg(tag).arg(step)))});
                    ASSERT_TRUE(settle());
                    break;
                }
                if (HasFatalFailure())
                    return;
                ASSERT_TRUE(laidOut());
            }
        }
    }
}

// The list follows the run by scrolling with the window's spring to the converting row, which ends
// in its middle; a wheel turn stops it where it is; with reduced motion it is there at once.
TEST_F(MainWindowViews, TheListScrollsToTheRowItFollowsAndStopsAtAWheelTurn)
{
    MainRouter router;
    FileListModel files(&queue(), &router);
    QList<QUrl> urls;
    for (int i = 0; i < 60; ++i)
        urls.append(url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("%1.jpg").arg(i, 2, 10, QLatin1Char('0')))));
    queue().intake(urls);
    ASSERT_TRUE(settle());
    QuickHarness h(QStringLiteral("import Tamble.MainWindow\nFileList { width: 600; height: 300 }"), QSize(600, 300),
                   [](QQmlEngine &) {});
    ASSERT_TRUE(h.loaded()) << h.errors().toStdString();
    h.root()->setProperty("model", QVariant::fromValue(&files));
    Testing::processEvents();
    QQuickItem *list = h.item(QStringLiteral("main.queue.list"));
    QObject *following = h.root()->findChild<QObject *>(QStringLiteral("main.queue.following"));
    ASSERT_TRUE(list && following);
    const auto contentY = [&] { return list->property("contentY").toReal(); };
    // The first row the list shows at its top.
    const auto topRow = [&] {
        QMetaObject::invokeMethod(list, "forceLayout");
        int index = -1;
        QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, 10), Q_ARG(qreal, contentY() + 60));
        return index;
    };
    // Where the list stands with that row in its middle.
    const auto centredOn = [&](int row) {
        const qreal was = contentY();
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1 /* Center */));
        const qreal centred = contentY();
        list->setProperty("contentY", was);
        return centred;
    };

    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        Motion::shared().setReduceMotion(reduced);
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        Testing::processEvents();
        // A row a little below what the list shows, as the run's next row is.
        const int row = 7;
        const int topBefore = topRow();
        QMetaObject::invokeMethod(h.root(), "follow", Q_ARG(QVariant, row));
        if (reduced) {
            EXPECT_FALSE(following->property("running").toBool());
        } else {
            EXPECT_TRUE(following->property("running").toBool());
            EXPECT_EQ(topRow(), topBefore) << "it sets off from where it was";
            ASSERT_TRUE(Testing::waitUntil([&] { return !following->property("running").toBool(); }));
        }
        Testing::processEvents();
        EXPECT_GT(topRow(), topBefore);
        EXPECT_NEAR(contentY(), centredOn(row), 1) << "the row stands in the middle";
    }

    // A row far from what the list shows has no place to scroll to smoothly: the list goes there.
    QMetaObject::invokeMethod(h.root(), "follow", Q_ARG(QVariant, 55));
    EXPECT_FALSE(following->property("running").toBool());
    EXPECT_NEAR(contentY(), centredOn(55), 1);

    // A wheel turn while something converts stops the scroll where it has got to.
    Motion::shared().setReduceMotion(false);
    HeldWork held;
    holdRuns(held);
    h.root()->setProperty("running", true);
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    Testing::processEvents();
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(Testing::waitUntil([&] { return files.hasConvertingJob(); }));
    QMetaObject::invokeMethod(h.root(), "follow", Q_ARG(QVariant, 7));
    ASSERT_TRUE(following->property("running").toBool());
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&h.window(), &wheel);
    EXPECT_FALSE(following->property("running").toBool()) << "the list is the user's now";
    held.open();
    ASSERT_TRUE(finishRun());
}
