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
#include <QtQml/qqml.h>
#include <QSignalSpy>
#include <QTest>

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

// Files coming and going: their rows fade in and out with the window's spring while the rows around
// them move; a group folding or opening does the same with an ease in and out of 0.22 s. With
// reduced motion the list changes at once.
TEST_F(MainWindowViews, RowsComeAndGoWithTheSpringAndAGroupFoldsWithItsEase)
{
    MainRouter router;
    FileListModel files(&queue(), &router);
    const auto photo = [&](const QString &name) { return url(place(QStringLiteral("intake/photo.jpg"), name)); };
    queue().intake({photo(QStringLiteral("a.jpg")), photo(QStringLiteral("b.jpg"))});
    ASSERT_TRUE(settle());
    QuickHarness h(QStringLiteral("import Tamble.MainWindow\nFileList { width: 600; height: 400 }"), QSize(600, 400),
                   [](QQmlEngine &) {});
    ASSERT_TRUE(h.loaded()) << h.errors().toStdString();
    h.root()->setProperty("model", QVariant::fromValue(&files));
    Testing::processEvents();
    QQuickItem *list = h.item(QStringLiteral("main.queue.list"));
    ASSERT_TRUE(list);
    // Every animation of a transition, by its duration and its easing. A transition makes its
    // animations the first time it runs: they are made here to be read before that.
    const auto timings = [&](QObject *t) {
        QList<std::pair<int, QEasingCurve>> found;
        if (!t)
            return found;
        qmlExecuteDeferred(t);
        const QQmlListReference animations(t, "animations");
        for (qsizetype i = 0; i < animations.count(); ++i) {
            const QObject *a = animations.at(i);
            found.append({a->property("duration").toInt(), a->property("easing").value<QEasingCurve>()});
        }
        return found;
    };
    const auto used = [&](const char *role) { return list->property(role).value<QObject *>(); };
    // The list's transitions for rows arriving, leaving and moving all have that timing.
    const auto timed = [&](int duration, const QEasingCurve &easing) {
        for (const char *role : {"add", "displaced"}) {
            const auto found = timings(used(role));
            if (found.isEmpty())
                return false;
            for (const auto &timing : found) {
                if (timing != std::pair(duration, easing))
                    return false;
            }
        }
        return true;
    };
    const auto spring = [&] { return timed(Motion::springDuration(), Motion::spring()); };
    const auto fold = [&] { return timed(220, QEasingCurve(QEasingCurve::InOutQuad)); };
    // A leaving row runs its own fade (named `fade`), every part of it with that timing.
    const auto fadesWith = [&](QQuickItem *entry, const char *fade, int duration, const QEasingCurve &easing) {
        QObject *animation = entry ? entry->findChild<QObject *>(QLatin1String(fade)) : nullptr;
        if (!animation || !animation->property("running").toBool())
            return false;
        const auto found = timings(animation);
        return !found.isEmpty() && std::all_of(found.cbegin(), found.cend(), [&](const auto &timing) {
            return timing == std::pair(duration, easing);
        });
    };
    const auto rowEntry = [&](int index) {
        QQuickItem *row = h.item(QStringLiteral("main.queue.row.%1").arg(index));
        return row ? row->parentItem() : nullptr;
    };
    const auto between = [](QQuickItem *entry) { return entry && entry->opacity() > 0 && entry->opacity() < 1; };
    const QString token = files.data(files.index(0), FileListModel::SectionRole).toString();

    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        Motion::shared().setReduceMotion(reduced);
        EXPECT_EQ(used("remove"), nullptr) << "the rows fade out by themselves";
        if (reduced) {
            EXPECT_EQ(used("add"), nullptr);
            EXPECT_EQ(used("displaced"), nullptr);
        } else {
            EXPECT_TRUE(spring());
        }

        // A file arrives.
        queue().intake({photo(reduced ? QStringLiteral("d.jpg") : QStringLiteral("c.jpg"))});
        ASSERT_TRUE(settle());
        ASSERT_TRUE(Testing::waitUntil([&] { return rowEntry(2) != nullptr; }));
        if (!reduced) {
            ASSERT_TRUE(Testing::waitUntil([&] { return between(rowEntry(2)); })) << "it fades in";
        }
        ASSERT_TRUE(Testing::waitUntil([&] { return rowEntry(2)->opacity() == 1; }));

        // It leaves.
        QPointer<QQuickItem> leaving = rowEntry(2);
        files.removeItem(files.data(files.index(2), FileListModel::ItemIDRole).toString());
        if (!reduced) {
            // The list takes the removal in its next layout.
            ASSERT_TRUE(Testing::waitUntil([&] {
                return fadesWith(leaving, "main.queue.row.leaving", Motion::springDuration(), Motion::spring());
            }));
            ASSERT_TRUE(Testing::waitUntil([&] { return between(leaving); })) << "it fades out";
        } else {
            EXPECT_FALSE(leaving && leaving->findChild<QObject *>(QStringLiteral("main.queue.row.leaving"))
                                        ->property("running").toBool());
        }
        ASSERT_TRUE(Testing::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !leaving || !leaving->isVisible() || rowEntry(2) == nullptr;
        }));

        // The group folds: its rows leave with the fold's ease, and come back with it.
        QPointer<QQuickItem> folded = rowEntry(1);
        QMetaObject::invokeMethod(h.root(), "toggleCollapsed", Q_ARG(QVariant, token));
        if (!reduced) {
            EXPECT_TRUE(fold());
            ASSERT_TRUE(Testing::waitUntil([&] {
                return fadesWith(folded, "main.queue.row.folding", 220, QEasingCurve(QEasingCurve::InOutQuad));
            }));
            ASSERT_TRUE(Testing::waitUntil([&] { return between(folded); })) << "the rows fade out as the group folds";
            ASSERT_TRUE(Testing::waitUntil(spring)) << "files that come later move with the spring again";
        }
        // The folded group keeps one empty entry; its rows are gone.
        ASSERT_TRUE(Testing::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return list->property("count").toInt() == 1 && (!folded || !folded->isVisible() || !folded->parentItem());
        }));
        QMetaObject::invokeMethod(h.root(), "toggleCollapsed", Q_ARG(QVariant, token));
        if (!reduced) {
            EXPECT_TRUE(fold());
            ASSERT_TRUE(Testing::waitUntil([&] { return between(rowEntry(1)); })) << "and fade in as it opens";
        }
        ASSERT_TRUE(Testing::waitUntil([&] { return rowEntry(1) && rowEntry(1)->opacity() == 1; }));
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
