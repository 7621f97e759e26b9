// The job drawer over a real queue: its header, which card is open, adding, editing and
// removing targets, what a run in progress allows, and a drawer whose group goes away.
#include "drawer_test_support.h"
#include "queue/queue_test_support.h"

#include "drawer/job_drawer_model.h"
#include "drawer/output_settings_card_model.h"
#include "platform/localization.h"
#include "queue/folder_facts.h"
#include "store/preset_identity.h"
#include "ui/focus_keeper.h"
#include "ui/motion.h"

#include <QAccessible>
#include <QQuickItem>

#include <functional>

using namespace Tamble;
using namespace Tamble::QueueTesting;
using Tamble::DrawerTesting::DrawerHarness;

namespace {

// Runs the job drawer's QML offscreen over a real queue holding two loose images. The drawer is
// given the queue and a group identifier; a fake router in the same QML keeps the identifier of
// the expanded output and counts the requests to close. Tests act through clicks, keys, the router
// or the model, then compare the queue's targets with the cards shown. Cards are rebuilt as events
// are processed, so after a change events must run and items be looked up again by name. SetUp
// leaves the drawer closed, so a test can prepare the queue before it calls open().
class JobDrawerTest : public QueueFixture
{
protected:
    void SetUp() override
    {
        QueueFixture::SetUp();
        Motion::shared().setReduceMotion(true);
        // Two loose files of the same kind fall into one group, the one that `key` names, so its
        // header counts 2.
        queue().intake({url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"))),
                        url(place(QStringLiteral("intake/image.png"), QStringLiteral("image.png")))});
        // The group and its targets are there only once the intake has settled; the next line
        // takes the first target without checking for an empty list.
        ASSERT_TRUE(settle());
        first = queue().targetPresets(key).first()->id();
    }
    void TearDown() override
    {
        // The drawer holds a plain pointer to the queue, so it must be gone before the base
        // fixture is taken down.
        harness.reset();
        Motion::shared().setReduceMotion(false);
        QueueFixture::TearDown();
    }

    // The drawer for the loose images, with a router of its own.
    void open()
    {
        harness = std::make_unique<DrawerHarness>(QStringLiteral(R"(
Item {
    width: 440; height: 900
    property alias drawer: drawer
    property alias router: fakeRouter
    QtObject {
        id: fakeRouter
        property string expandedOutput: ""
        property int closes: 0
        function closeDrawer() { closes++ }
    }
    JobInspector { id: drawer; anchors.fill: parent; router: fakeRouter }
})"),
                                                     QSize(440, 900));
        ASSERT_TRUE(harness->loaded()) << harness->errors().toStdString();
        // Queue and group are set after loading, so the drawer begins with neither and has to pick
        // both up from property changes.
        drawer()->setProperty("queue", QVariant::fromValue<QObject *>(&queue()));
        drawer()->setProperty("groupIdentifier", QStringLiteral("image"));
        Testing::processEvents();
    }

    QObject *drawer() const { return harness->rootProperty("drawer").value<QObject *>(); }
    QObject *router() const { return harness->rootProperty("router").value<QObject *>(); }
    JobDrawerModel *model() const { return drawer()->property("model").value<JobDrawerModel *>(); }
    QQuickItem *item(const QString &name) const { return harness->item(name); }
    static QString text(const QUuid &id) { return PresetIdentity::text(id); }
    // A closed card carries its target's id in its object name, while the open card has the one
    // fixed name in `open_`. Looking up this name therefore also tells whether the card of that
    // target is closed.
    QString readOnly(const QUuid &id) const { return QStringLiteral("main.job.image.targets.target.") + text(id); }
    QString expandedOutput() const { return router()->property("expandedOutput").toString(); }

    // The ids in the queue's own order, which the tests rely on: an added target comes last and an
    // edited one keeps its place.
    QList<QUuid> targets()
    {
        QList<QUuid> ids;
        for (const Preset *preset : queue().targetPresets(key))
            ids.append(preset->id());
        return ids;
    }

    // Clicks and lets the drawer rebuild its cards.
    void click(const QString &name)
    {
        QQuickItem *found = item(name);
        // A failed ASSERT leaves only this helper, not the test that called it, so the name is
        // printed to tell which click failed.
        ASSERT_TRUE(found) << name.toStdString();
        harness->click(found);
        Testing::processEvents();
    }

    const QueueGroup::Key key = QueueGroup::Key::convertible(JobUnit::files(), InputKind::image);
    // The name stays the same whichever target is open; the card's targetID property tells which
    // one it is.
    const QString open_ = QStringLiteral("main.job.image.targets.open");
    std::unique_ptr<DrawerHarness> harness;
    QUuid first;
};

} // namespace

TEST_F(JobDrawerTest, ShowsTheGroupAndOpensTheFirstTargetByDefault)
{
    open();
    EXPECT_EQ(harness->property(QStringLiteral("main.inspector.title"), "text").toString(), QStringLiteral("Images"));
    EXPECT_EQ(harness->property(QStringLiteral("main.inspector.subtitle"), "text").toString(), queueCountText(2));
    EXPECT_TRUE(item(QStringLiteral("main.inspector.badge"))->isVisible());
    ASSERT_TRUE(item(open_));
    EXPECT_EQ(item(open_)->property("targetID").toString(), text(first));
    EXPECT_FALSE(item(open_ + QStringLiteral(".remove"))->isEnabled()) << "the only target cannot be removed";
    // Named by what it does, its reason told as its description.
    EXPECT_EQ(Testing::accessibleName(item(open_ + QStringLiteral(".remove"))), QStringLiteral("Remove output"));
    ASSERT_TRUE(Testing::accessible(item(open_ + QStringLiteral(".remove"))));
    EXPECT_EQ(Testing::accessible(item(open_ + QStringLiteral(".remove")))->text(QAccessible::Description),
              QStringLiteral("Files need at least one output"));
    EXPECT_FALSE(item(QStringLiteral("main.job.image.none"))->isVisible());

    // The close button only asks the router to close. The fake one counts the call and leaves the
    // drawer standing.
    click(QStringLiteral("main.inspector.close"));
    EXPECT_EQ(router()->property("closes").toInt(), 1);
}

TEST_F(JobDrawerTest, AddsEditsAndRemovesTargets)
{
    open();
    click(QStringLiteral("main.job.image.targets.add"));
    ASSERT_EQ(targets().size(), 2);
    const QUuid added = targets().last();
    EXPECT_EQ(expandedOutput(), text(added)) << "the new target opens";
    EXPECT_EQ(item(open_)->property("targetID").toString(), text(added));
    ASSERT_TRUE(item(readOnly(first)));
    EXPECT_TRUE(item(readOnly(first) + QStringLiteral(".remove"))->isEnabled());
    // The cards show the group's planned size for each target, once its size samples are taken.
    ASSERT_TRUE(Testing::waitUntil([&] { return queue().outputFacts(queue().groups().first()).first().estimate.has_value(); },
                                   30000));
    // The group is fetched again after the wait. Its facts are in the order of its targets, so the
    // first entry belongs to the card of `first`.
    const QueueGroup group = queue().groups().first();
    const OutputFacts facts = queue().outputFacts(group).first();
    ASSERT_TRUE(facts.estimate);
    EXPECT_TRUE(facts.estimate->startsWith(QLatin1Char('~')));
    // The card takes the estimate as the queue announces it, which may come a turn of the event loop later.
    QString shown;
    // The lambda keeps the last text it read, so a timeout reports what the card showed instead.
    EXPECT_TRUE(Testing::waitUntil([&] {
        shown = harness->property(readOnly(first) + QStringLiteral(".estimate"), "text").toString();
        return shown == *facts.estimate;
    }, 5000)) << "the card shows " << shown.toStdString() << ", not " << facts.estimate->toStdString();

    // The open card's figures stand beside its summary, never over it, once the estimate has come.
    {
        const QString figure = open_ + QStringLiteral(".estimate");
        ASSERT_TRUE(Testing::waitUntil([&] { return item(figure) && item(figure)->isVisible(); })) << figure.toStdString();
        Testing::processEvents();
        QQuickItem *summary = item(open_ + QStringLiteral(".summary"));
        ASSERT_TRUE(summary);
        // The summary and the figure have different parents, so both boxes are mapped to the scene
        // before they are compared.
        const QRectF words = summary->mapRectToScene(QRectF(0, 0, summary->width(), summary->height()));
        const QRectF number = item(figure)->mapRectToScene(QRectF(0, 0, item(figure)->width(), item(figure)->height()));
        EXPECT_FALSE(words.intersects(number)) << figure.toStdString() << " over its summary: " << words.x() << "," << words.width() << " / " << number.x() << "," << number.width();
    }

    // Edit opens the read-only card; the other one closes.
    click(readOnly(first) + QStringLiteral(".edit"));
    EXPECT_EQ(expandedOutput(), text(first));
    EXPECT_EQ(item(open_)->property("targetID").toString(), text(first));
    ASSERT_TRUE(item(readOnly(added)));

    // An edit in the open card's recipe editor replaces its target by an unsaved one; the card
    // stays open on it.
    auto *card = item(open_)->property("model").value<OutputSettingsCardModel *>();
    ASSERT_TRUE(card);
    ASSERT_TRUE(item(open_ + QStringLiteral(".editor")));
    auto *binding = card->property("draftBinding").value<QObject *>();
    ASSERT_TRUE(binding);
    const bool dates = DrawerTesting::shownDraft(*card).preserveFileDates;
    // The setter is called by name, as it would be from QML. The argument types must match its
    // signature, so the bool is wrapped in a QVariant.
    QMetaObject::invokeMethod(binding, "set", Q_ARG(QString, QStringLiteral("preserveFileDates")),
                              Q_ARG(QVariant, !dates));
    EXPECT_EQ(DrawerTesting::shownDraft(*card).preserveFileDates, !dates);
    // The draft shows the edit at once, but the queue's target is replaced only when the pending
    // edit is committed.
    EXPECT_TRUE(card->hasPending());
    card->commitPending();
    Testing::processEvents();
    // The replacement takes the place of the target it came from, so it is the first in the list
    // although its id is new.
    const QUuid edited = targets().first();
    EXPECT_EQ(PresetIdentity::classOf(edited), PresetIdentity::Class::adHoc);
    // The router held the id that has just gone; it must follow to the new one, or the drawer
    // would fall back to its first target. Here that would be the same card, so the router's value
    // is checked itself.
    EXPECT_EQ(expandedOutput(), text(edited));
    EXPECT_EQ(item(open_)->property("model").value<OutputSettingsCardModel *>(), card)
        << "the same card goes on editing";
    EXPECT_TRUE(item(open_ + QStringLiteral(".revert"))->isVisible());

    // Removing the open target, an edit still waiting in it, opens the first one left; the edit
    // does not bring the removed target back when its card goes.
    DrawerTesting::toggleFileDates(*card);
    // The edit made just before is still pending when the target goes. Were it committed as the
    // card is torn down, the list below would hold a second target.
    click(open_ + QStringLiteral(".remove"));
    EXPECT_EQ(targets(), QList<QUuid>{added});
    EXPECT_EQ(item(open_)->property("targetID").toString(), text(added));

    // An expanded output of another group opens the first target here.
    router()->setProperty("expandedOutput", text(QUuid::createUuid()));
    Testing::processEvents();
    // An id that belongs to no target of this group counts as no choice, so the first target is
    // open.
    EXPECT_EQ(item(open_)->property("targetID").toString(), text(added));
}

namespace {

// The shown items of `card` that draw past its left or right edge: boxes that reach beyond it,
// texts neither elided nor wrapped whose lines are wider than their boxes, and texts left no room.
QStringList drawnPastTheEdge(QQuickItem *card)
{
    QStringList out;
    // The walk calls itself for each child, which a lambda held in `auto` could not do by its own
    // name; hence the std::function.
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        for (QQuickItem *child : item->childItems()) {
            // A hidden or fully transparent item is skipped together with everything inside it,
            // since none of that is drawn.
            if (!child->isVisible() || child->opacity() == 0)
                continue;
            qreal width = child->width();
            if (child->inherits("QQuickText") && child->property("elide").toInt() == 0
                && child->property("wrapMode").toInt() == 0)
                width = std::max(width, child->property("contentWidth").toReal());
            // A text squeezed to nothing shows none of itself: as cut as one drawn past the edge.
            if (child->inherits("QQuickText") && width < 1 && !child->property("text").toString().isEmpty()) {
                out.append(QStringLiteral("%1 \"%2\" has no room").arg(child->objectName(), child->property("text").toString()));
                continue;
            }
            // The box is measured in the card's coordinates, whatever the nesting. Half a point is
            // allowed for rounding: in a card 300 wide, a child from 290 to 300.4 passes and one
            // from 290 to 302 is listed.
            const QRectF box = child->mapRectToItem(card, QRectF(0, 0, width, child->height()));
            if (width > 0 && (box.left() < -0.5 || box.right() > card->width() + 0.5)) {
                out.append(QStringLiteral("%1 %2 \"%3\" spans %4 to %5 of %6")
                               .arg(QString::fromLatin1(child->metaObject()->className()), child->objectName(),
                                    child->property("text").toString())
                               .arg(box.left())
                               .arg(box.right())
                               .arg(card->width()));
            }
            // Children are walked even when their parent was listed or has no width, because they
            // can reach past the edge on their own.
            walk(child);
        }
    };
    walk(card);
    return out;
}

} // namespace

TEST_F(JobDrawerTest, AnEditedCardDrawsNothingPastItsEdgeInTheNarrowestDrawerInEveryLanguage)
{
    open();
    // The drawer at its narrowest.
    harness->root()->setWidth(300);
    auto *card = item(open_)->property("model").value<OutputSettingsCardModel *>();
    ASSERT_TRUE(card);
    // A committed edit brings out the Revert and Save As actions, so the card is measured with
    // those buttons in it.
    DrawerTesting::toggleFileDates(*card);
    card->commitPending();
    Testing::processEvents();
    for (const char *action : {".revert", ".saveAs"})
        ASSERT_TRUE(item(open_ + QString::fromLatin1(action))->isVisible()) << action;

    for (const QString &language : supportedLanguageCodes()) {
        installUILanguage(language);
        // The language must be installed first: this makes the QML evaluate its translated texts
        // again with whatever is installed at that moment.
        harness->engine().retranslate();
        Testing::processEvents();
        QQuickItem *shown = item(open_);
        ASSERT_TRUE(shown);
        // The edges are taken from the card's own width, so a card wider than the drawer would
        // pass unnoticed without this check.
        ASSERT_LE(shown->width(), 300);
        const QStringList past = drawnPastTheEdge(shown);
        EXPECT_TRUE(past.isEmpty()) << language.toStdString() << ":\n" << past.join(u'\n').toStdString();
    }
    // The installed language belongs to the whole program, and other tests compare English words
    // such as "Images".
    installUILanguage(QStringLiteral("en"));
    harness->engine().retranslate();
}

// Space on Add another output opens the new card above the button and closes the one that was
// open: in a short drawer, the button that keeps the keyboard is scrolled back into view each time.
TEST_F(JobDrawerTest, AddAnotherOutputPressedByTheKeyboardStaysInView)
{
    open();
    // The drawer is cut from 900 to 420 so that the cards outgrow the view and the button can be
    // pushed out of it.
    harness->root()->setHeight(420);
    // An item has active focus only while its window is active, so without this the wait below
    // could not succeed.
    harness->window().requestActivate();
    QQuickItem *add = item(QStringLiteral("main.job.image.targets.add"));
    QQuickItem *scroller = item(QStringLiteral("main.inspector.scroller"));
    ASSERT_TRUE(add && scroller);
    add->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(Testing::waitUntil([&] { return add->hasActiveFocus(); }));
    // The button's box is mapped into the scroller, so 0 to the scroller's height is the visible
    // part, however far the content has moved. The whole button must lie inside it.
    const auto inView = [&] {
        const QRectF box = add->mapRectToItem(scroller, QRectF(0, 0, add->width(), add->height()));
        return box.top() >= 0 && box.bottom() <= scroller->height();
    };
    // Stops early if the button is hidden, since a press could then add nothing.
    for (int press = 1; press <= 3 && add->isVisible(); ++press) {
        const qsizetype before = targets().size();
        QTest::keyClick(&harness->window(), Qt::Key_Space);
        ASSERT_TRUE(Testing::waitUntil([&] { return targets().size() == before + 1; })) << "press " << press;
        Testing::processEvents();
        // The focus is checked before the position: a button that lost it in the rebuilding would
        // not get the next Space.
        EXPECT_TRUE(add->hasActiveFocus()) << "press " << press;
        EXPECT_TRUE(Testing::waitUntil(inView)) << "press " << press << ": the button at "
            << add->mapToItem(scroller, QPointF()).y() << " of a view " << scroller->height() << " high";
    }
}

// An output removed by the keyboard, open or closed, first or last: the focus goes on to a
// control of the drawer with its ring, never to another output's Remove that Space would press next.
TEST_F(JobDrawerTest, AnOutputRemovedByTheKeyboardLeavesTheFocusOnNoOtherRemove)
{
    FocusKeeper::install();
    open();
    harness->window().requestActivate();
    // The targets are added through the model, so no click moves the focus beforehand. One target
    // and three more make 4.
    for (int add = 0; add < 3; ++add)
        model()->addAnother();
    Testing::processEvents();
    ASSERT_EQ(targets().size(), 4);
    // The open (last) card's, then the first read-only card's, then the last one's.
    const auto removeOf = [&](int which) -> QQuickItem * {
        if (which < 0)
            return item(open_ + QStringLiteral(".remove"));
        // The index is looked up in the present list on each call, because every removal shifts
        // the targets behind it.
        const QUuid id = targets().at(which);
        if (QQuickItem *closed = item(readOnly(id) + QStringLiteral(".remove")))
            return closed;
        // The target at this index may be the open one, which has no closed card to find. If it is
        // neither, the null result fails the assertion in the loop.
        return item(open_)->property("targetID").toString() == text(id) ? item(open_ + QStringLiteral(".remove")) : nullptr;
    };
    // Each round removes one of what is left: -1 takes the open card out of four, 0 the first of
    // three, and 1 the last of two. One target remains at the end.
    for (const int which : {-1, 0, 1}) {
        QQuickItem *remove = removeOf(which);
        ASSERT_TRUE(remove) << which;
        remove->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(Testing::waitUntil([&] { return remove->hasActiveFocus(); })) << which;
        const qsizetype before = targets().size();
        QTest::keyClick(&harness->window(), Qt::Key_Space);
        ASSERT_TRUE(Testing::waitUntil([&] { return targets().size() == before - 1; })) << which;
        QQuickItem *focused = nullptr;
        // The focus may move on only some turns after the removal, so this waits for an item that
        // is visible and shows its ring, and keeps it for the checks below.
        EXPECT_TRUE(Testing::waitUntil([&] {
            focused = harness->window().activeFocusItem();
            return focused && focused->isVisible() && FocusKeeper::showsRing(focused);
        })) << "removed " << which;
        ASSERT_TRUE(focused) << which;
        EXPECT_FALSE(focused->objectName().endsWith(QStringLiteral(".remove")))
            << "removed " << which << ": the focus on " << focused->objectName().toStdString();
    }
}

TEST_F(JobDrawerTest, ARunInProgressLeavesEveryCardClosedAndRefusesChanges)
{
    // A second target is added before the drawer opens, so that the choice made below can differ
    // from the default.
    queue().addTarget(store().formatPresets(InputKind::image).first()->id(), key);
    const QList<QUuid> before = targets();
    ASSERT_EQ(before.size(), 2);
    open();
    // The last target is chosen on purpose. With the first one, the check at the end could not
    // tell a remembered choice from the default.
    router()->setProperty("expandedOutput", text(before.last()));
    Testing::processEvents();
    EXPECT_EQ(item(open_)->property("targetID").toString(), text(before.last()));

    HeldWork held;
    // The run's work is held back, so it stays in progress for as long as the checks need;
    // `held.open()` lets it go on.
    holdRuns(held);
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(queue().phase().isRunning());
    Testing::processEvents();
    EXPECT_FALSE(item(open_)) << "no card is open during a run";
    for (const QUuid &id : before) {
        // The card that was open must now be found under its closed name as well, so all targets
        // stay visible during the run.
        ASSERT_TRUE(item(readOnly(id)));
        EXPECT_FALSE(item(readOnly(id))->property("isEnabled").toBool());
    }
    EXPECT_FALSE(item(QStringLiteral("main.job.image.targets.add"))->isEnabled());
    // These calls go past the disabled buttons straight to the model, so the refusal is checked
    // without help from the interface.
    model()->removeTarget(text(before.first()));
    model()->addAnother();
    EXPECT_EQ(targets(), before) << "the queue keeps its targets during a run";

    held.open();
    ASSERT_TRUE(finishRun());
    Testing::processEvents();
    // The router kept its value through the run, which is how the drawer finds the card to open
    // again.
    EXPECT_EQ(item(open_)->property("targetID").toString(), text(before.last())) << "the chosen card opens again";
}

TEST_F(JobDrawerTest, ADrawerWhoseGroupGoesAwayClosesItself)
{
    open();
    EXPECT_EQ(router()->property("closes").toInt(), 0);
    QSet<QUuid> ids;
    for (const QueueItem &queued : queue().items())
        ids.insert(queued.id);
    // With its last items the group itself goes, and the drawer has nothing left to show.
    queue().removeItems(ids);
    ASSERT_TRUE(Testing::waitUntil([&] { return router()->property("closes").toInt() == 1; }));
    // One more round of events gives a second request to close the chance to arrive before the
    // count is read again.
    Testing::processEvents();
    EXPECT_EQ(router()->property("closes").toInt(), 1) << "closed once";
}

TEST_F(JobDrawerTest, TheSkippedGroupHasNoBadgeNoAddButtonAndTheNoPresetLine)
{
    // A text file cannot be converted and goes to the skipped group, while the two images keep
    // their own.
    queue().intake({url(place(QStringLiteral("intake/notes.txt"), QStringLiteral("notes.txt")))});
    ASSERT_TRUE(settle());
    open();
    // The drawer is already showing the images, so this also checks that it changes over to
    // another group while open.
    drawer()->setProperty("groupIdentifier", QStringLiteral("skipped"));
    Testing::processEvents();
    EXPECT_FALSE(item(QStringLiteral("main.inspector.badge"))->isVisible());
    EXPECT_TRUE(item(QStringLiteral("main.job.skipped.none"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("main.job.skipped.targets.add"))->isVisible());
    EXPECT_EQ(harness->property(QStringLiteral("main.inspector.title"), "text").toString(),
              TambleLocalizedBundle::localizedString("main.group.skipped"));
}

TEST_F(JobDrawerTest, AFolderOfImagesAndVideosOpensTheDrawerOfTheGroupAskedFor)
{
    // One dropped folder with a photo and a clip makes two groups that share the folder and differ
    // only in their kind. The token must tell them apart.
    place(QStringLiteral("intake/photo.jpg"), QStringLiteral("Trip/photo.jpg"));
    place(QStringLiteral("intake/clip.mp4"), QStringLiteral("Trip/clip.mp4"));
    const QUrl trip = url(work(QStringLiteral("Trip")));
    queue().intake({trip});
    ASSERT_TRUE(settle());
    const auto videos = QueueGroup::Key::convertible(JobUnit::folder(trip), InputKind::video);
    const auto images = QueueGroup::Key::convertible(JobUnit::folder(trip), InputKind::image);

    // The model is used here without any QML: with the queue and a token set, it finds its group
    // at once.
    JobDrawerModel inspector;
    inspector.setQueueObject(&queue());
    inspector.setGroupIdentifier(videos.token());
    ASSERT_TRUE(inspector.found());
    EXPECT_EQ(inspector.group()->key, videos);
    EXPECT_EQ(inspector.kind(), QStringLiteral("video"));
    // The section's name is built from the folder's name and does not contain the kind.
    EXPECT_EQ(inspector.sectionIdentifier(), QStringLiteral("main.job.folder.Trip.targets"));
    // The same model is pointed at the other group of the folder, so the first answer must not
    // stick.
    inspector.setGroupIdentifier(images.token());
    EXPECT_EQ(inspector.group()->key, images);

    OutputSettingsCardModel card;
    card.setQueueObject(&queue());
    card.setGroupIdentifier(videos.token());
    EXPECT_EQ(card.groupIdentifier(), videos.token()) << "the card found its group by the token";
}

// With loose images and a dropped folder of images queued, the drawer says which of the two it
// edits: the folder's in its header, and to a screen reader.
TEST_F(JobDrawerTest, TheDrawerOfAFoldersGroupNamesTheFolder)
{
    place(QStringLiteral("intake/photo.jpg"), QStringLiteral("Holiday Photos/harbour.jpg"));
    const QUrl holiday = url(work(QStringLiteral("Holiday Photos")));
    queue().intake({holiday});
    ASSERT_TRUE(settle());
    open();
    EXPECT_EQ(Testing::accessibleName(item(QStringLiteral("main.inspector"))), QStringLiteral("Images")) << "the loose images";

    // Both groups hold images, so the title stays the same and only the folder's name can show
    // that the drawer has moved.
    drawer()->setProperty("groupIdentifier",
                          QueueGroup::Key::convertible(JobUnit::folder(holiday), InputKind::image).token());
    Testing::processEvents();
    EXPECT_EQ(harness->property(QStringLiteral("main.inspector.title"), "text").toString(), QStringLiteral("Images"));
    // The folder holds one image, so the count falls from 2 to 1, and the folder's name follows it
    // after a middle dot.
    EXPECT_EQ(harness->property(QStringLiteral("main.inspector.subtitle"), "text").toString(),
              queueCountText(1) + QStringLiteral(" \u00B7 Holiday Photos"));
    EXPECT_EQ(Testing::accessibleName(item(QStringLiteral("main.inspector"))), QStringLiteral("Images, Holiday Photos"));
}

// A screen reader names the open card's preset picker, and each dropdown of its editor, by what it
// sets and then by its choice: the editor's by the words of the card title or label beside them,
// in English and in German alike.
TEST_F(JobDrawerTest, EveryDropdownOfTheOpenCardIsNamedByWhatItSetsThenByItsChoice)
{
    open();
    // The advanced part is opened first, so that its dropdowns are among those shown and get
    // checked too.
    click(open_ + QStringLiteral(".editor.advanced"));
    // Maps the end of each dropdown's object name to the translation id of the words beside it. It
    // may list dropdowns this card does not show, but a shown one that is not listed fails the
    // test.
    const QMap<QString, const char *> labels{
        {QStringLiteral(".preset"), "editor.output.preset"},
        {QStringLiteral(".editor.format"), "editor.section.format"},
        {QStringLiteral(".editor.pdfProfile"), "editor.section.quality"},
        {QStringLiteral(".editor.target"), "editor.quality.fit_under"},
        {QStringLiteral(".editor.videoTier"), "editor.section.quality"},
        {QStringLiteral(".editor.resizeMode"), "editor.section.dimensions"},
        {QStringLiteral(".editor.sound"), "editor.section.sound"},
        {QStringLiteral(".editor.codec"), "editor.advanced.codec"},
        {QStringLiteral(".editor.frameRate"), "preset.editor.frame_rate"},
        {QStringLiteral(".editor.metadata"), "editor.section.privacy"},
        {QStringLiteral(".editor.merge"), "preset.editor.merge"},
        {QStringLiteral(".editor.destination"), "preset.editor.destination"},
        {QStringLiteral(".editor.conflict"), "preset.editor.conflict"},
    };
    for (const char *language : {"en", "de"}) {
        installUILanguage(QString::fromLatin1(language));
        harness->engine().retranslate();
        Testing::processEvents();
        QSet<QString> met;
        for (QQuickItem *box : Testing::shownComboBoxes(item(open_))) {
            // Dropdowns in the card are named after it, so cutting off the length of `open_`
            // leaves the suffix used as key above.
            const QString suffix = box->objectName().mid(open_.size());
            ASSERT_TRUE(labels.contains(suffix)) << language << ": a dropdown the test does not know: " << qPrintable(suffix);
            const QString choice = box->property("triggerTitle").toString();
            EXPECT_FALSE(choice.isEmpty()) << language << " " << qPrintable(suffix);
            // The label is translated here at run time, so the expected words change with the
            // language installed at the top of the loop.
            EXPECT_EQ(Testing::accessibleName(box), qtTrId(labels.value(suffix)) + QStringLiteral(", ") + choice)
                << language << " " << qPrintable(suffix);
            met.insert(suffix);
        }
        // If no dropdowns were found, the loop above would check nothing and pass; these four must
        // have been met in each language.
        for (const char *expected : {".preset", ".editor.format", ".editor.destination", ".editor.conflict"})
            EXPECT_TRUE(met.contains(QString::fromLatin1(expected))) << language << " " << expected;
    }
    installUILanguage(QStringLiteral("en"));
    harness->engine().retranslate();
}
