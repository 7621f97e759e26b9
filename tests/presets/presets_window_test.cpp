/*
 * Builds the real presets window from its QML and works it with mouse, keys and direct calls. The
 * fixture stacks a store, a model over it and a presenter that builds the window in the fixture's
 * engine; tests find items by objectName, act on them, then compare what is drawn with the model's
 * draft, the store and, through a second store over the same path, the file itself. Edits are
 * written to the file away from the window's thread, so checks on the file or on a failed save
 * wait for it. SQL triggers and a lock held by another connection make writes fail or come late.
 * The helpers that look into the window need show() to have run.
 */
#include "platform/home_folder.h"
#include "platform/localization.h"
#include "platform/localized_count.h"
#include "presets/presets_window_model.h"
#include "recipes/formatting.h"
#include "presets/views/draft_binding.h"
#include "presets/views/preset_list_actions.h"
#include "presets/views/presets_views.h"
#include "presets/views/presets_window_presenter.h"
#include "store/preset.h"
#include "store/preset_list_model.h"
#include "store/preset_transfer.h"
#include "store/store_test_support.h"
#include "support/test_support.h"
#include "ui/motion.h"
#include "ui/palette.h"
#include "ui/quick_harness.h"

#include <QAccessible>
#include <QQmlEngine>
#include <QSGRendererInterface>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQmlComponent>
#include <QTest>

#include <gtest/gtest.h>

using namespace Tamble;
using Tamble::Testing::waitUntil;

namespace {

// The presets window over a store of its own, built by its presenter in an engine of the test's.
class PresetsWindowTest : public Tamble::Testing::StoreFixture
{
protected:
    void SetUp() override
    {
        // The graphics API has to be chosen before the first window is created; the software
        // renderer needs no graphics card on the machine that runs the tests.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // Motion::shared() is one object for the whole process, so TearDown sets this back for the
        // tests that follow.
        Motion::shared().setReduceMotion(true);
        installUILanguage(QStringLiteral("en"));
        open();
        // The window's types are installed in the engine before the presenter or the component
        // below loads any QML from it.
        PresetsViews::install(m_engine);
        m_model = std::make_unique<PresetsWindowModel>(store());
        m_presenter = std::make_unique<PresetsWindowPresenter>(*m_model);
        m_presenter->setEngine(&m_engine);
        // A window whose QML does not build fails here, not later in a wait for items it never shows.
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/qt/qml/Tamble/Presets/PresetsWindow.qml")));
        // A fatal failure in SetUp keeps the test's body from running; TearDown still runs after
        // it.
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    }
    void TearDown() override
    {
        // Taken down against the order of building: the presenter refers to the model and the
        // model to the store, so each goes before what it refers to. The engine is a plain member
        // and outlives them both.
        m_presenter.reset();
        m_model.reset();
        Motion::shared().setReduceMotion(false);
        StoreFixture::TearDown();
    }

    QQuickWindow *show()
    {
        m_presenter->show();
        QQuickWindow *window = m_presenter->window();
        // A fatal failure, so that callers under ASSERT_NO_FATAL_FAILURE stop at once.
        [&] {
            // ASSERT_TRUE returns from a void function, which show() is not, so the checks sit in
            // a lambda. A failure leaves the lambda alone: show() goes on and still returns the
            // window, which is null if none was built.
            ASSERT_TRUE(window) << "the presets window was not built";
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        }();
        Testing::processEvents();
        return window;
    }
    QQuickWindow *window() const { return m_presenter->window(); }
    // Read from the window's own property, so the tests use the same object as its QML. A window
    // must be shown first.
    PresetListActions *actions() const
    {
        return window()->property("actions").value<PresetListActions *>();
    }

    // The first item of that objectName in the window, popups included.
    QQuickItem *item(const QString &name, QQuickItem *below = nullptr) const
    {
        // Depth first, each item before its children, through a std::function because the lambda
        // calls itself. Hidden items are found as well, which is why shows() looks at visibility
        // separately.
        std::function<QQuickItem *(QQuickItem *)> search = [&](QQuickItem *at) -> QQuickItem * {
            if (at->objectName() == name)
                return at;
            for (QQuickItem *child : at->childItems()) {
                if (QQuickItem *found = search(child))
                    return found;
            }
            return nullptr;
        };
        // Rows repeat the same object names, so `below` narrows the search to one row. Null means
        // the whole window: a row that has no item would silently widen the search and could yield
        // another row's control.
        return search(below ? below : window()->contentItem());
    }
    QQuickItem *item(const char *name, QQuickItem *below = nullptr) const { return item(QString::fromLatin1(name), below); }
    bool shows(const char *name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }

    // The click goes to the centre of the target, and whatever lies there receives it. The target
    // therefore has to be visible and laid out, which is why tests wait for a width above 0 before
    // they click into a menu or an alert. A null target fails and leaves click(), not the test
    // that called it.
    void click(QQuickItem *target)
    {
        ASSERT_TRUE(target);
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, Testing::sceneCentre(target));
        Testing::processEvents();
    }
    void click(const char *name) { click(item(name)); }

    QQuickItem *list() const { return item("settings.presets.list"); }
    QQuickItem *row(int index) const
    {
        QQuickItem *found = nullptr;
        // Called by name through the meta object, as the list is known here only as a QQuickItem.
        // A list creates items just for the rows in or near its view; for others the answer is
        // null, and shownRow() has to be used.
        QMetaObject::invokeMethod(list(), "itemAtIndex", Q_RETURN_ARG(QQuickItem *, found), Q_ARG(int, index));
        return found;
    }
    // The name a row draws, not merely the one it was handed.
    QString rowName(int index) const
    {
        QQuickItem *name = item("name", row(index));
        // A missing label yields a text no preset has, so a comparison fails with a readable
        // message instead of a null access.
        return name ? name->property("text").toString() : QStringLiteral("<no name drawn>");
    }
    // Brings a row into the list's view and answers it.
    QQuickItem *shownRow(int index) const
    {
        // Contain scrolls no further than needed, so a row already in full view stays where it is.
        // The events that follow let the list build the row before it is asked for.
        QMetaObject::invokeMethod(list(), "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 2 /* Contain */));
        Testing::processEvents();
        return row(index);
    }
    // Lets the window draw a few frames, so its layouts follow a new size.
    void settle()
    {
        for (int frame = 0; frame < 3; ++frame) {
            // The spy is in place before update() asks for a frame, so the signal cannot slip by.
            // Each wait gives up after 1000 ms, so three frames take about three seconds at the
            // very worst.
            QSignalSpy drawn(window(), &QQuickWindow::afterRendering);
            window()->update();
            drawn.wait(1000);
        }
    }
    // Writes to the draft by field name, as the QML does. Tests use it for values that cannot be
    // typed, such as a name with line breaks.
    DraftBinding *draft() const { return window()->property("draft").value<DraftBinding *>(); }
    // Every write to the store's file fails from now on, until `allowWrites`.
    void refuseWrites()
    {
        // The triggers live in the file itself, so they stop the store's own connection too, while
        // reading goes on as before. They run before the row is touched, and RAISE(ABORT) fails
        // the statement and undoes what it did. They stay until they are dropped by name.
        runOnFile({QStringLiteral("CREATE TRIGGER refuseInsert BEFORE INSERT ON Preset BEGIN SELECT RAISE(ABORT, 'disk full'); END"),
                   QStringLiteral("CREATE TRIGGER refuseUpdate BEFORE UPDATE ON Preset BEGIN SELECT RAISE(ABORT, 'disk full'); END"),
                   QStringLiteral("CREATE TRIGGER refuseDelete BEFORE DELETE ON Preset BEGIN SELECT RAISE(ABORT, 'disk full'); END")});
    }
    // Holds the file's write lock from another connection, as another program writing it would;
    // with `refuse`, the writes that wait behind it are aborted once it is let go, as a full disk
    // aborts them: a failure that comes late, after the window has moved on.
    void holdFile(bool refuse = false)
    {
        // A connection name of its own keeps this apart from the store's connections. The
        // connection stays registered under that name when the local handle goes, so the lock
        // outlives this method until letGoOfFile() ends it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test.holder"));
        db.setDatabaseName(storePath());
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        // IMMEDIATE takes the write lock at once, without waiting for a first write. Other
        // connections can still read the file, but their writes have to wait.
        ASSERT_TRUE(query.exec(QStringLiteral("BEGIN IMMEDIATE")));
        if (!refuse)
            return;
        // Created inside the open transaction, so nobody else sees the triggers yet. The COMMIT in
        // letGoOfFile() publishes them and frees the lock in one step; no waiting write can get
        // through in between.
        for (const char *what : {"INSERT", "UPDATE", "DELETE"}) {
            ASSERT_TRUE(query.exec(QStringLiteral("CREATE TRIGGER refuse%1 BEFORE %1 ON Preset BEGIN SELECT "
                                                  "RAISE(ABORT, 'disk full'); END")
                                       .arg(QLatin1String(what))));
        }
    }
    void letGoOfFile()
    {
        {
            // The handle lives in a block of its own because removeDatabase() wants no handle left
            // on the connection; otherwise Qt warns that it is still in use.
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("test.holder"));
            QSqlQuery(db).exec(QStringLiteral("COMMIT"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("test.holder"));
    }
    void allowWrites()
    {
        // Also drops what holdFile(true) created: it names them refuseINSERT and so on, and SQLite
        // does not tell names apart by case. Without this the next holdFile(true) would fail on
        // names that exist already.
        runOnFile({QStringLiteral("DROP TRIGGER refuseInsert"), QStringLiteral("DROP TRIGGER refuseUpdate"),
                   QStringLiteral("DROP TRIGGER refuseDelete")});
    }
    // The item lies wholly inside the window, with room to be seen.
    void expectInsideWindow(const char *name)
    {
        QQuickItem *found = item(name);
        ASSERT_TRUE(found) << name;
        EXPECT_TRUE(found->isVisible()) << name;
        // Taken to scene coordinates, where the window's content starts at 0,0. The size checks
        // come first in the result because an item squeezed to nothing could still lie inside the
        // window; more than 8 each way rules that out.
        const QRectF box = found->mapRectToScene(QRectF(0, 0, found->width(), found->height()));
        EXPECT_GT(box.width(), 8) << name;
        EXPECT_GT(box.height(), 8) << name;
        EXPECT_TRUE(QRectF(0, 0, window()->width(), window()->height()).contains(box))
            << name << " at " << box.x() << "," << box.y() << " " << box.width() << "x" << box.height() << " in "
            << window()->width() << "x" << window()->height();
    }
    // Opens a row's menu and picks one of its items.
    void rowMenu(int index, const char *entry)
    {
        // The button is looked up inside the row, the entry in the whole window, since the menu
        // opens as a popup and not as a part of the row.
        click(item("settings.presets.rowMenu", row(index)));
        QQuickItem *menuItem = item(entry);
        ASSERT_TRUE(menuItem) << entry;
        ASSERT_TRUE(waitUntil([&] { return menuItem->isVisible() && menuItem->width() > 0; }));
        click(menuItem);
    }
    void typeIntoName(const QString &text)
    {
        QQuickItem *name = item("preset.editor.name");
        ASSERT_TRUE(name);
        // End puts the cursor behind the text and drops a selection, so typing adds to the name: "
        // v2" after "Photo" gives "Photo v2". Without it a selected name would be replaced.
        name->forceActiveFocus();
        QTest::keyClick(window(), Qt::Key_End);
        Testing::typeText(*window(), text);
    }
    Preset *at(int index) { return store().presets().at(index); }
    // The names a new start over the same files lists, in order.
    QStringList storedNames()
    {
        // A second controller and store over the same path read what is really in the file. The
        // fixture's store can be ahead of it, as a save changes the store at once and the file
        // later.
        PersistenceController reopened(false, storePath());
        UserDefaults settings(settingsPath());
        PresetStore fresh(&reopened.container().mainContext(), settings);
        QStringList names;
        for (const Preset *preset : fresh.presets())
            names << preset->name();
        return names;
    }
    QStringList shownNames()
    {
        QStringList names;
        // The list's model: rows off screen are not drawn.
        const PresetListModel &model = actions()->presets();
        for (int i = 0; i < model.rowCount(); ++i)
            names << model.data(model.index(i), PresetListModel::NameRole).toString();
        return names;
    }
    // An import runs off the window's thread; the notice follows when it is done.
    void importAndWait(const QString &path)
    {
        // A failure in the wait leaves this helper alone, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        actions()->importFrom(QUrl::fromLocalFile(path));
        ASSERT_TRUE(waitUntil([&] { return !actions()->importing(); })) << "the import never finished";
        Testing::processEvents();
    }

    // Members are destroyed last to first, so the engine, declared first, is still there when the
    // presenter and its window go.
    QQmlEngine m_engine;
    std::unique_ptr<PresetsWindowModel> m_model;
    std::unique_ptr<PresetsWindowPresenter> m_presenter;
};

} // namespace

TEST_F(PresetsWindowTest, OpensOnceWithTheFirstPresetAndOnlyWhenTheProgramIsReady)
{
    bool ready = false;
    // The condition is a callback that captures the variable by reference: changing `ready` is
    // enough for the next show() to build the window.
    m_presenter->setReadiness([&] { return ready; });
    m_presenter->show();
    EXPECT_FALSE(window()) << "nothing before onboarding is completed";

    ready = true;
    QQuickWindow *first = nullptr;
    // The macro runs its statement in a block of its own, so the variable is declared outside and
    // assigned within.
    ASSERT_NO_FATAL_FAILURE(first = show());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title(), localized("presets.window.title"));
    EXPECT_EQ(m_model->editingPresetID(), at(0)->id()) << "the first stored preset opens";
    EXPECT_EQ(item("preset.editor.name")->property("text").toString(), at(0)->name());
    EXPECT_EQ(first->minimumSize(), QSize(1040, 540));
    EXPECT_EQ(first->maximumSize(), QSize(2400, 1440));

    m_presenter->show();
    EXPECT_EQ(window(), first) << "still one window";

    // Closed without edits, it goes at once; the next show builds a new one.
    first->close();
    Testing::processEvents();
    // The presenter has let go of the window and the model of its editor. That is why the next
    // show() starts on the first preset again and not on the one last open.
    EXPECT_FALSE(window());
    EXPECT_FALSE(m_model->editor());
    ASSERT_TRUE(show());
    EXPECT_EQ(m_model->editingPresetID(), at(0)->id());
}

TEST_F(PresetsWindowTest, TheListShowsTheStoredPresetsInOrderAndSelectsAndReorders)
{
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(list());
    // The count covers rows that are not drawn. The drawn names are compared for the first five
    // alone, since rows out of view may have no item.
    ASSERT_EQ(list()->property("count").toInt(), store().presets().size());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rowName(i), at(i)->name()) << i;
    EXPECT_TRUE(row(0)->property("isSelected").toBool());
    EXPECT_FALSE(row(1)->property("isSelected").toBool());
    EXPECT_FALSE(row(0)->property("summary").toString().isEmpty());

    click(row(2));
    EXPECT_EQ(m_model->editingPresetID(), at(2)->id());
    EXPECT_TRUE(row(2)->property("isSelected").toBool());
    EXPECT_EQ(item("preset.editor.name")->property("text").toString(), at(2)->name());

    // A row dragged two places down.
    const QString first = at(0)->name();
    const QString second = at(1)->name();
    const QString third = at(2)->name();
    QQuickItem *source = row(0);
    // Grabbed 40 from the left edge at half height, and dropped 4 below the middle of row 2, so
    // that the pointer has clearly passed that row's middle when it lets go.
    const QPoint start = source->mapToScene(QPointF(40, source->height() / 2)).toPoint();
    const QPoint end = row(2)->mapToScene(QPointF(40, row(2)->height() / 2 + 4)).toPoint();
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, start);
    // Ten small moves instead of one jump, so the drag can start and follow the pointer. Over 100
    // pixels the steps are 10 each, and step 10 lands exactly on `end`.
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(window(), start + (end - start) * step / 10);
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, end);
    // With A, B, C on top, dragging A two places down must give B, C, A; the next checks look at
    // the other two places.
    ASSERT_TRUE(waitUntil([&] { return at(2)->name() == first; }));
    EXPECT_EQ(at(0)->name(), second);
    EXPECT_EQ(at(1)->name(), third);
    EXPECT_EQ(rowName(2), first) << "the list follows the store";
    // A move renumbers the whole list: the stored order runs from 0 without gaps, whatever the
    // rows' numbers were before.
    for (int i = 0; i < store().presets().size(); ++i)
        EXPECT_EQ(at(i)->sortOrder(), i);
}

TEST_F(PresetsWindowTest, RowsDuplicateDeleteAfterAskingAndFactoryPresetsComeBack)
{
    ASSERT_NO_FATAL_FAILURE(show());
    const int count = int(store().presets().size());
    const QString name = at(0)->name();

    rowMenu(0, "settings.presets.duplicate");
    ASSERT_EQ(store().presets().size(), count + 1);
    // The expected name comes from the function that makes copy names, so the check does not
    // depend on its wording.
    EXPECT_EQ(at(1)->name(), PresetTransfer::copyName(name));
    EXPECT_EQ(m_model->editingPresetID(), at(1)->id()) << "the copy opens, so it can be renamed at once";
    EXPECT_EQ(actions()->selectedIndex(), 1);

    // Deleting asks first; Cancel keeps the preset.
    const QUuid factoryID = at(0)->id();
    // The test needs a factory preset here: it is asked about with its own message, and restoring
    // brings back factory presets alone.
    ASSERT_TRUE(at(0)->isFactory());
    rowMenu(0, "settings.presets.delete");
    ASSERT_TRUE(actions()->hasPendingDelete());
    EXPECT_EQ(actions()->pendingDeleteMessage(), localized("settings.presets.delete.factory_message"));
    EXPECT_EQ(actions()->pendingDeleteTitle(), localized("settings.presets.delete.title %@", name));
    QQuickItem *cancel = item("settings.presets.delete.cancel");
    // The alert's buttons exist before they are shown and laid out, so the test waits for a width
    // before it uses them.
    ASSERT_TRUE(waitUntil([&] { return cancel->isVisible() && cancel->width() > 0; }));
    // Deleting is drawn in the danger tone; the focus starts on the safe answer.
    EXPECT_EQ(item("settings.presets.delete.confirm")->property("fillColor").value<QColor>(), Palette::danger().light);
    // The focus arrives with the opening of the alert, not at a fixed moment, hence another wait.
    EXPECT_TRUE(waitUntil([&] { return cancel->hasActiveFocus(); }));
    click(cancel);
    EXPECT_FALSE(actions()->hasPendingDelete());
    EXPECT_EQ(store().presets().size(), count + 1);

    // Nothing is missing yet: the delete was cancelled, so there is no factory preset to bring
    // back.
    EXPECT_FALSE(actions()->canRestoreFactory());
    rowMenu(0, "settings.presets.delete");
    QQuickItem *confirm = item("settings.presets.delete.confirm");
    ASSERT_TRUE(waitUntil([&] { return confirm->isVisible() && confirm->width() > 0; }));
    click(confirm);
    // The copy made the list one longer and the delete took the original away, so the count is
    // back at its start. The copy has moved from place 1 to place 0 and is still the one in the
    // editor.
    ASSERT_EQ(store().presets().size(), count);
    EXPECT_FALSE(store().preset(factoryID));
    EXPECT_EQ(m_model->editingPresetID(), at(0)->id()) << "the preset now at its place opens";
    EXPECT_EQ(rowName(0), at(0)->name());

    // The copy of a custom preset asks with the custom message.
    actions()->requestDelete(at(0));
    EXPECT_EQ(actions()->pendingDeleteMessage(), localized("settings.presets.delete.custom_message"));
    actions()->dismissDelete();

    ASSERT_TRUE(actions()->canRestoreFactory());
    // Restoring sits in the menu of this button, so the menu has to be opened before the entry can
    // be clicked.
    click("settings.presets.transfer");
    QQuickItem *restore = item("settings.presets.restore_factory");
    ASSERT_TRUE(waitUntil([&] { return restore->isVisible() && restore->width() > 0; }));
    EXPECT_TRUE(restore->isEnabled());
    click(restore);
    // Found by the ID it had before: a restored preset is the same one to the store, not a new one
    // with the same name. The list then holds the full set and the copy, count + 1.
    ASSERT_TRUE(waitUntil([&] { return store().preset(factoryID) != nullptr; }));
    EXPECT_EQ(list()->property("count").toInt(), count + 1);
    EXPECT_FALSE(actions()->canRestoreFactory());
}

TEST_F(PresetsWindowTest, TheFinderMenuRefusesANinthPresetAndSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(show());
    // Switches every preset off first, so that the eight set below are exactly the ones in the
    // menu, whatever the store started with.
    for (Preset *preset : store().presets())
        store().setShowsInFinderMenu(false, preset);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(store().setShowsInFinderMenu(true, at(i)));
    Testing::processEvents();
    QQuickItem *chip = item("settings.presets.menuCount");
    EXPECT_EQ(chip->property("text").toString(), localized("settings.presets.menu_count %lld %lld", 8, 8));
    EXPECT_EQ(chip->property("tone").toInt(), 3) << "warning";

    // Row 8 is the ninth. The click asks for more than the limit of eight, so the store refuses
    // it, and the switch must not stay in the position the click gave it.
    QQuickItem *ninth = item("settings.presets.finderToggle", row(8));
    click(ninth);
    EXPECT_FALSE(at(8)->showsInFinderMenu());
    EXPECT_FALSE(ninth->property("checked").toBool()) << "the switch shows the stored value";
    EXPECT_TRUE(row(8)->property("limitReached").toBool());
    EXPECT_TRUE(item("limit", row(8))->isVisible());

    // One switched off takes the menu from eight to seven. With a place free again, the note on
    // row 8 goes and the counter leaves its warning tone.
    click(item("settings.presets.finderToggle", row(0)));
    EXPECT_FALSE(at(0)->showsInFinderMenu());
    EXPECT_FALSE(row(8)->property("limitReached").toBool());
    EXPECT_EQ(chip->property("tone").toInt(), 1) << "accent";

    // The default mark moves within the preset's kind; a screen reader reads it as a radio button,
    // checked on the default.
    QQuickItem *mark = item("settings.presets.defaultMark", row(0));
    // Whether the first preset is its kind's default is up to the store, so the test reads it and
    // clicks the mark just where it is not.
    const bool wasDefault = row(0)->property("isDefault").toBool();
    QAccessibleInterface *spoken = Testing::accessible(mark);
    ASSERT_TRUE(spoken);
    EXPECT_EQ(spoken->role(), QAccessible::RadioButton);
    EXPECT_TRUE(spoken->state().checkable);
    EXPECT_EQ(bool(spoken->state().checked), wasDefault);
    if (!wasDefault) {
        click(mark);
        EXPECT_TRUE(row(0)->property("isDefault").toBool());
    }
    // The default's mark reads as chosen, not as unavailable; a click on it leaves it the default.
    spoken = Testing::accessible(mark);
    EXPECT_TRUE(spoken->state().checked);
    EXPECT_FALSE(spoken->state().disabled);
    // A second click on a checkbox would clear it; a radio button stays chosen, and a kind does
    // not lose its default this way.
    click(mark);
    EXPECT_TRUE(row(0)->property("isDefault").toBool());
    EXPECT_TRUE(Testing::accessible(mark)->state().checked);
}

TEST_F(PresetsWindowTest, ExportAndImportReportTheirResults)
{
    ASSERT_NO_FATAL_FAILURE(show());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Tamble-presets.json"));
    const qsizetype count = store().presets().size();
    // The dialogs open in the account's home folder, never in the working folder a file manager
    // left, until a file was exported or imported; then in that file's folder.
    EXPECT_EQ(actions()->transferFolder(), QUrl::fromLocalFile(realHomeFolder()));
    actions()->exportTo(QUrl::fromLocalFile(file));
    EXPECT_EQ(actions()->transferFolder(), QUrl::fromLocalFile(dir.path()));
    QQuickItem *notice = item("settings.presets.notice");
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->property("text").toString(), localizedCount("settings.presets.exported %lld", count, count));

    // The same presets again come in as copies.
    ASSERT_NO_FATAL_FAILURE(importAndWait(file));
    // The first number counts presets that came in as new, the second those added as copies. All
    // the exported ones are still in the store, so it is 0 and count, and the list doubles.
    EXPECT_EQ(actions()->transferNotice(), localized("settings.presets.imported %lld %lld", 0, count));
    EXPECT_EQ(store().presets().size(), 2 * count);

    struct Case { const char *what; QByteArray bytes; QString notice; };
    const Case cases[] = {
        {"no presets", R"({"version":1,"presets":[]})", localized("settings.presets.import_empty")},
        {"another version", R"({"version":2,"presets":[]})", localized("settings.presets.import_version %lld", 2)},
        {"not a document", "not json", localized("settings.presets.import_failed")},
    };
    // Each file is turned away with a notice of its own and adds nothing, so the size stays at
    // twice the count through all rounds.
    for (const Case &c : cases) {
        QFile out(dir.filePath(QStringLiteral("in.json")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.bytes);
        // Closing writes out what QFile still holds in its buffer. The import reads the file from
        // another thread and has to find it complete.
        out.close();
        ASSERT_NO_FATAL_FAILURE(importAndWait(out.fileName()));
        EXPECT_EQ(actions()->transferNotice(), c.notice) << c.what;
        EXPECT_EQ(store().presets().size(), 2 * count) << c.what;
    }
    // Fixed folders a preset brought along are named: kept where they take files, else given up for
    // beside the originals.
    const auto fixedTo = [](const QString &id, const QString &name, const QString &folder) {
        // Makes one entry in the shape the import reads: ID, name, recipe and symbol. The two
        // calls below differ in ID, name and folder.
        ConvertRecipe recipe = ConvertRecipe::defaultRecipe();
        recipe.destination = ConvertRecipe::Destination::fixed(QByteArray(), folder);
        return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name},
                           {QStringLiteral("recipe"), RecipeJson::toJson(recipe)->toObject()},
                           {QStringLiteral("symbolName"), QStringLiteral("star")}};
    };
    {
        QFile out(dir.filePath(QStringLiteral("folders.json")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(QJsonObject{
                                    {QStringLiteral("version"), 1},
                                    {QStringLiteral("presets"),
                                     QJsonArray{fixedTo(QStringLiteral("C0FFEE00-1234-4567-89AB-000000000201"), QStringLiteral("Kept"), dir.path()),
                                                fixedTo(QStringLiteral("C0FFEE00-1234-4567-89AB-000000000202"), QStringLiteral("Closed"),
                                                        QStringLiteral("/proc"))}}})
                      .toJson());
        out.close();
        ASSERT_NO_FATAL_FAILURE(importAndWait(out.fileName()));
        // Three sentences joined by blanks: the counts, the folders kept, the folders given up.
        // Both IDs are new to the store, so the counts are 2 and 0. Nobody can put files into
        // /proc, while the temporary folder takes them.
        EXPECT_EQ(actions()->transferNotice(),
                  localized("settings.presets.imported %lld %lld", 2, 0) + u' '
                      + localized("settings.presets.import_folders_kept %@", QStringLiteral("“Kept” (") + dir.path() + u')') + u' '
                      + localized("settings.presets.import_folders_dropped %@", QStringLiteral("“Closed” (/proc)")));
        // Imported presets go to the end in the file's order, so the last one is "Closed", whose
        // folder was given up.
        EXPECT_EQ(store().presets().last()->recipe().destination, ConvertRecipe::Destination::sameFolder());
    }

    ASSERT_NO_FATAL_FAILURE(importAndWait(dir.filePath(QStringLiteral("missing.json"))));
    EXPECT_EQ(actions()->transferNotice(), localized("settings.presets.import_failed"));
    {
        QFile big(dir.filePath(QStringLiteral("big.json")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // One byte over the limit is the smallest file that must be refused. resize() sets the
        // length without writing any content, and the block closes the file before the import
        // opens it.
        ASSERT_TRUE(big.resize(PresetTransfer::kMaxFileBytes + 1));
    }
    ASSERT_NO_FATAL_FAILURE(importAndWait(dir.filePath(QStringLiteral("big.json"))));
    EXPECT_EQ(actions()->transferNotice(),
              localized("settings.presets.import_too_large %@", formatByteCount(PresetTransfer::kMaxFileBytes)));
    // Twice the count after the first import, and the two presets with folders; the other imports
    // added none.
    EXPECT_EQ(store().presets().size(), 2 * count + 2);
    actions()->exportTo(QUrl::fromLocalFile(dir.filePath(QStringLiteral("no/such/folder/out.json"))));
    EXPECT_EQ(actions()->transferNotice(), localized("settings.presets.export_failed"));

    // The notice tells of the last transfer: any later action on the list takes it away.
    const std::pair<const char *, std::function<void()>> laterActions[] = {
        {"move", [&] { actions()->move(0, 1); }},
        {"duplicate", [&] { actions()->duplicate(at(0)); }},
        {"menu switch", [&] { actions()->toggleFinderMenu(at(0)); }},
        {"default", [&] { actions()->makeDefault(at(1)); }},
        {"new preset", [&] { actions()->newPreset(); }},
    };
    for (const auto &[what, act] : laterActions) {
        // Exporting anew in each round puts a notice up for the action to take away. Without it
        // the check would pass on a notice the round before had already cleared.
        actions()->exportTo(QUrl::fromLocalFile(file));
        ASSERT_FALSE(actions()->transferNotice().isEmpty()) << what;
        act();
        EXPECT_EQ(actions()->transferNotice(), QString()) << what;
        EXPECT_TRUE(waitUntil([&] { return !notice->isVisible(); })) << what;
    }
}

TEST_F(PresetsWindowTest, TheEditorShowsUnsavedEditsAndSavesOrReverts)
{
    ASSERT_NO_FATAL_FAILURE(show());
    const QString name = at(0)->name();
    // A clean editor of a stored preset offers Done; with unsaved edits Cancel and Save stand
    // there instead.
    EXPECT_TRUE(shows("preset.editor.done"));
    EXPECT_FALSE(shows("preset.editor.save"));
    EXPECT_FALSE(shows("preset.editor.unsaved"));
    EXPECT_FALSE(shows("preset.editor.kind.image")) << "kind buttons only for a new preset";
    EXPECT_TRUE(shows("preset.editor.kind"));

    typeIntoName(QStringLiteral(" v2"));
    EXPECT_EQ(m_model->editor()->draft.name, name + QStringLiteral(" v2"));
    EXPECT_TRUE(shows("preset.editor.unsaved"));
    EXPECT_TRUE(shows("preset.editor.save") && shows("preset.editor.cancel"));
    EXPECT_TRUE(item("settings.presets.unsavedDot", row(0))->isVisible());

    // For a stored preset Cancel takes the edits back and leaves the editor open on it. For a new
    // one it drops the preset, as a later test shows.
    click("preset.editor.cancel");
    EXPECT_EQ(m_model->editor()->draft.name, name);
    EXPECT_EQ(item("preset.editor.name")->property("text").toString(), name);
    EXPECT_FALSE(shows("preset.editor.unsaved"));

    // A blank name cannot be saved.
    item("preset.editor.name")->forceActiveFocus();
    // Ctrl+A selects the whole name, so the two blanks replace it instead of being added at its
    // end.
    QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
    Testing::typeText(*window(), QStringLiteral("  "));
    EXPECT_TRUE(shows("preset.editor.nameRequired"));
    EXPECT_FALSE(item("preset.editor.save")->isEnabled());

    QQuickItem *field = item("preset.editor.name");
    field->forceActiveFocus();
    QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
    Testing::typeText(*window(), QStringLiteral("Mine"));
    // The recipe editor writes into the same draft.
    QQuickItem *format = item("preset.editor.format");
    ASSERT_TRUE(format);
    // Calls the dropdown's own function and skips its popup. The argument is wrapped in a QVariant
    // because a function written in QML takes its untyped parameters that way.
    QMetaObject::invokeMethod(format, "choose", Q_ARG(QVariant, QStringLiteral("public.png")));
    Testing::processEvents();
    EXPECT_FALSE(shows("preset.editor.nameRequired"));
    // One Save stores both edits, the typed name and the chosen format, since both went into the
    // one draft.
    click("preset.editor.save");
    EXPECT_EQ(at(0)->name(), QStringLiteral("Mine"));
    EXPECT_EQ(at(0)->recipe().output, ConvertRecipe::Output::type(QStringLiteral("public.png")));
    EXPECT_FALSE(m_model->hasUnsavedChanges());
    EXPECT_TRUE(shows("preset.editor.done"));
    EXPECT_EQ(rowName(0), QStringLiteral("Mine"));
}

TEST_F(PresetsWindowTest, ANewPresetStartsWithItsKindButtonsAndIsStoredOnSave)
{
    ASSERT_NO_FATAL_FAILURE(show());
    const qsizetype count = store().presets().size();
    click("settings.presets.new");
    ASSERT_TRUE(m_model->isNewPreset());
    EXPECT_TRUE(shows("preset.editor.kind.image") && shows("preset.editor.kind.video"));
    EXPECT_FALSE(shows("preset.editor.kind")) << "no kind dropdown for a new preset";
    EXPECT_TRUE(shows("preset.editor.cancel") && shows("preset.editor.save"));
    // The focus moves to the field after the editor is shown, so it is waited for before the
    // selection is looked at.
    ASSERT_TRUE(waitUntil([&] { return item("preset.editor.name")->hasActiveFocus(); }));
    QQuickItem *newName = item("preset.editor.name");
    EXPECT_FALSE(newName->property("text").toString().isEmpty());
    EXPECT_EQ(newName->property("selectedText").toString(), newName->property("text").toString())
        << "the new name is selected: typing replaces it";
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(row(i)->property("isSelected").toBool()) << "a new preset selects no row";

    // The buttons write the kind into the draft, and the editor follows it: the source filter goes
    // with video and returns with image.
    click("preset.editor.kind.video");
    EXPECT_EQ(m_model->editor()->draft.kind, InputKind::video);
    EXPECT_FALSE(shows("preset.editor.sourceFilter")) << "the source filter is for images";
    click("preset.editor.kind.image");
    EXPECT_TRUE(shows("preset.editor.sourceFilter"));

    // Cancel drops it and opens the first preset again.
    click("preset.editor.cancel");
    EXPECT_FALSE(m_model->isNewPreset());
    EXPECT_EQ(m_model->editingPresetID(), at(0)->id());

    // Saved without any edit. An untouched new preset has no unsaved changes, yet Save stores it
    // under the name it was given at the start, at the end of the list.
    click("settings.presets.new");
    click("preset.editor.save");
    ASSERT_EQ(store().presets().size(), count + 1);
    EXPECT_FALSE(m_model->isNewPreset());
    EXPECT_EQ(m_model->editingPresetID(), store().presets().last()->id());
    EXPECT_TRUE(shows("preset.editor.done"));
}

TEST_F(PresetsWindowTest, UnsavedEditsAreGuardedWhenSelectingAnotherPresetOrClosing)
{
    ASSERT_NO_FATAL_FAILURE(show());
    const QString name = at(0)->name();
    typeIntoName(QStringLiteral("!"));

    click(row(1));
    ASSERT_TRUE(m_model->hasPending());
    EXPECT_EQ(m_model->editingPresetID(), at(0)->id()) << "the selection waits";
    // The title carries the name as typed, with its "!", while the store still has the old one.
    EXPECT_EQ(m_presenter->unsavedTitle(), localized("presets.unsaved.title %@", name + u'!'));
    QQuickItem *cancel = item("presets.unsaved.cancel");
    ASSERT_TRUE(waitUntil([&] { return cancel->isVisible() && cancel->width() > 0; }));
    click(cancel);
    ASSERT_TRUE(waitUntil([&] { return !m_model->hasPending(); }));
    EXPECT_EQ(m_model->editor()->draft.name, name + u'!') << "the edits stay";

    // The first click's move was dropped by Cancel, so the row has to be clicked again. Discard
    // then carries the new move out without storing the draft.
    click(row(1));
    QQuickItem *discard = item("presets.unsaved.discard");
    ASSERT_TRUE(waitUntil([&] { return discard->isVisible() && discard->width() > 0; }));
    click(discard);
    EXPECT_EQ(m_model->editingPresetID(), at(1)->id());
    EXPECT_EQ(at(0)->name(), name) << "discarded";

    // Closing with unsaved edits asks; Save stores them and closes.
    typeIntoName(QStringLiteral("?"));
    const QString edited = m_model->editor()->draft.name;
    // This is the user's way of closing, which is held back while there are unsaved edits. The
    // presenter's own close() below, in the next test, is not.
    window()->close();
    Testing::processEvents();
    ASSERT_TRUE(window()) << "the window stays while it asks";
    ASSERT_TRUE(m_model->hasPending());
    QQuickItem *save = item("presets.unsaved.save");
    ASSERT_TRUE(waitUntil([&] { return save->isVisible() && save->width() > 0; }));
    EXPECT_EQ(save->property("fillColor").value<QColor>(), Palette::accentFill().light) << "Save is the default answer";
    EXPECT_TRUE(waitUntil([&] { return save->hasActiveFocus(); }));
    // Save does two things in order, storing the draft and then carrying out the held close, so
    // the window is gone and the preset has the edited name.
    click(save);
    ASSERT_TRUE(waitUntil([&] { return !window(); }));
    EXPECT_EQ(at(1)->name(), edited);
    EXPECT_FALSE(m_model->editor());
}

TEST_F(PresetsWindowTest, DoneClosesAndTheProgramsTearDownDropsUnsavedEdits)
{
    ASSERT_NO_FATAL_FAILURE(show());
    click("preset.editor.done");
    ASSERT_TRUE(waitUntil([&] { return !window(); }));

    ASSERT_NO_FATAL_FAILURE(show());
    const QString name = at(0)->name();
    typeIntoName(QStringLiteral(" draft"));
    // Closing through the presenter drops the draft: no question comes up and no move is left
    // waiting, and the stored name shows that nothing was saved on the way.
    m_presenter->close();
    Testing::processEvents();
    EXPECT_FALSE(window()) << "closed without asking";
    EXPECT_FALSE(m_model->hasPending());
    EXPECT_EQ(at(0)->name(), name);
}

TEST_F(PresetsWindowTest, EveryGlyphTheWindowDrawsIsOneTheProgramHas)
{
    ASSERT_NO_FATAL_FAILURE(show());
    // A new preset's kind buttons, the open symbol picker and the video editor's tiles show the
    // glyphs that are not on screen at first.
    click("settings.presets.new");
    // Set through the model, as the test is about the glyphs that appear and not about the way to
    // them.
    m_model->editDraft([](Draft &draft) {
        draft.kind = InputKind::video;
        draft.outputIdentifier = QStringLiteral("public.mpeg-4");
    });
    click("preset.editor.symbol");
    ASSERT_TRUE(waitUntil([&] { return shows("preset.editor.symbol.globe"); }));
    QStringList unknown;
    int glyphs = 0;
    // Starts one level above the content item where there is one, so that items standing beside it
    // are looked at too.
    for (QQuickItem *found : Testing::descendants(window()->contentItem()->parentItem() ? window()->contentItem()->parentItem() : window()->contentItem())) {
        if (qstrcmp(found->metaObject()->className(), "Tamble::SymbolGlyph") != 0 || !found->isVisible())
            continue;
        const QString name = found->property("name").toString();
        // An item without a name draws no glyph and says nothing about the program's set, so it is
        // left out of the count.
        if (name.isEmpty())
            continue;
        ++glyphs;
        if (!found->property("known").toBool())
            unknown << name;
    }
    // Guards the check below: if the search found no glyphs, for instance after a change of the
    // class name, the list of unknown ones would be empty and the test would pass.
    EXPECT_GT(glyphs, 30);
    unknown.removeDuplicates();
    EXPECT_TRUE(unknown.isEmpty()) << unknown.join(u", ").toStdString();
}

TEST_F(PresetsWindowTest, EveryRowDrawsItsPresetsNameSymbolAndMenuSwitch)
{
    // Sets one switch off and one on before the window is built, so that both positions are met.
    // The copy made below moves these two presets to places 2 and 3.
    ASSERT_TRUE(store().setShowsInFinderMenu(false, at(1)));
    ASSERT_TRUE(store().setShowsInFinderMenu(true, at(2)));
    ASSERT_NO_FATAL_FAILURE(show());
    // A copy stands right under its original, told apart by its name.
    actions()->duplicate(at(0));
    Testing::processEvents();
    ASSERT_EQ(at(1)->name(), PresetTransfer::copyName(at(0)->name()));

    const int count = int(store().presets().size());
    ASSERT_EQ(list()->property("count").toInt(), count);
    for (int i = 0; i < count; ++i) {
        // Goes through the whole list, so each row is scrolled into view first; a row out of view
        // may have no item to read.
        QQuickItem *shown = shownRow(i);
        ASSERT_TRUE(shown) << i;
        EXPECT_EQ(rowName(i), at(i)->name()) << i;
        EXPECT_FALSE(rowName(i).isEmpty()) << i;
        QQuickItem *symbol = item("symbol", shown);
        ASSERT_TRUE(symbol) << i;
        EXPECT_EQ(symbol->property("name").toString(), at(i)->symbolName()) << i;
        EXPECT_TRUE(symbol->property("known").toBool()) << at(i)->symbolName().toStdString();
        EXPECT_EQ(item("settings.presets.finderToggle", shown)->property("checked").toBool(), at(i)->showsInFinderMenu())
            << i;
        EXPECT_EQ(Testing::accessibleName(shown), at(i)->name()) << i;
    }
    EXPECT_NE(rowName(1), rowName(0));
}

TEST_F(PresetsWindowTest, TheArrowKeysMoveTheSelectionThroughTheList)
{
    ASSERT_NO_FATAL_FAILURE(show());
    list()->forceActiveFocus();
    ASSERT_TRUE(list()->hasActiveFocus());
    // The focused list hands the keyboard to the open preset's row, which a screen reader reads as
    // focused and which shows the ring; the list's own ring stays hidden meanwhile.
    const auto ringOf = [](QQuickItem *item) {
        // Looks at direct children alone. The rows are deeper inside the list and have rings too,
        // so a deep search from the list could answer with a row's ring.
        for (QQuickItem *child : item->childItems()) {
            if (child->objectName() == u"focusRing")
                return child;
        }
        // The cast gives both returns the same type, which a lambda without a stated return type
        // needs.
        return static_cast<QQuickItem *>(nullptr);
    };
    // True when the keyboard is on the row itself, not on the list, and its ring can be seen.
    const auto ringedRow = [&](int index) {
        QQuickItem *focused = window()->activeFocusItem();
        return focused && focused == row(index) && ringOf(focused) && ringOf(focused)->isVisible();
    };
    ASSERT_TRUE(ringOf(list()));
    EXPECT_TRUE(ringedRow(0));
    EXPECT_FALSE(ringOf(list())->isVisible());

    // The keys in this part go Down, Down, Up, Up, Up: the open preset runs 0, 1, 2, 1, 0 and then
    // stays at 0.
    QTest::keyClick(window(), Qt::Key_Down);
    EXPECT_EQ(m_model->editingPresetID(), at(1)->id());
    EXPECT_TRUE(ringedRow(1)) << "the ring goes with the open preset";
    QTest::keyClick(window(), Qt::Key_Down);
    QTest::keyClick(window(), Qt::Key_Up);
    EXPECT_EQ(m_model->editingPresetID(), at(1)->id());
    QTest::keyClick(window(), Qt::Key_Up);
    QTest::keyClick(window(), Qt::Key_Up);
    EXPECT_EQ(m_model->editingPresetID(), at(0)->id()) << "the first stays first";

    // Far down the list, the open preset is scrolled into view.
    const int last = int(store().presets().size()) - 1;
    // Two presses more than it takes to reach the end, to show that the selection stops there and
    // does not wrap. With 14 presets that is 15 presses from place 0 to place 13.
    for (int i = 0; i < last + 2; ++i)
        QTest::keyClick(window(), Qt::Key_Down);
    EXPECT_EQ(m_model->editingPresetID(), at(last)->id());
    QQuickItem *lastRow = row(last);
    ASSERT_TRUE(lastRow);
    // Measured against the list and not the window, since a row can lie inside the window and
    // still be scrolled out of the list. The half pixel allows for a scroll position that is not
    // whole.
    const QRectF inList = lastRow->mapRectToItem(list(), QRectF(0, 0, lastRow->width(), lastRow->height()));
    EXPECT_GE(inList.top(), 0);
    EXPECT_LE(inList.bottom(), list()->height() + 0.5);

    // With unsaved edits, the keys ask first as a click does.
    m_model->editDraft([](Draft &d) { d.name += u'!'; });
    // The keys go to the item with the focus, so the list is given it again before the arrow is
    // pressed.
    list()->forceActiveFocus();
    QTest::keyClick(window(), Qt::Key_Up);
    EXPECT_TRUE(m_model->hasPending());
    EXPECT_EQ(m_model->editingPresetID(), at(last)->id());
}

TEST_F(PresetsWindowTest, TheListIsOneTabStopAndSpaceOpensTheRowsMenuWithItsSwitches)
{
    ASSERT_NO_FATAL_FAILURE(show());
    for (const char *control : {"settings.presets.defaultMark", "settings.presets.finderToggle", "settings.presets.rowMenu"}) {
        QQuickItem *found = item(control, row(0));
        ASSERT_TRUE(found) << control;
        EXPECT_FALSE(found->activeFocusOnTab()) << control << " is reached through the row's menu";
    }
    list()->forceActiveFocus();
    // Moves to the second row first, so the menu that Space opens must be that of the open preset
    // and not just of the first row.
    QTest::keyClick(window(), Qt::Key_Down);
    ASSERT_EQ(m_model->editingPresetID(), at(1)->id());
    const bool shown = at(1)->showsInFinderMenu();
    QTest::keyClick(window(), Qt::Key_Space);
    QQuickItem *finder = item("settings.presets.rowMenu.finder");
    ASSERT_TRUE(finder);
    ASSERT_TRUE(waitUntil([&] { return finder->isVisible() && finder->width() > 0; }));
    EXPECT_EQ(finder->property("checked").toBool(), shown);
    click(finder);
    // Checked against the value read before, so the test holds whether the preset started in the
    // menu or out of it.
    EXPECT_EQ(at(1)->showsInFinderMenu(), !shown) << "the row's menu switch, by keys";
}

// The row's menu is as wide as its longest item, in English and in German alike.
TEST_F(PresetsWindowTest, TheRowsMenuShowsEveryItemWhole)
{
    for (const char *language : {"en", "de"}) {
        // Installed before show(), so the window is built in this language and its menu is
        // measured with these words.
        installUILanguage(QString::fromLatin1(language));
        ASSERT_NO_FATAL_FAILURE(show());
        click(item("settings.presets.rowMenu", row(0)));
        for (const char *entry : {"settings.presets.rowMenu.default", "settings.presets.rowMenu.finder",
                                  "settings.presets.duplicate", "settings.presets.delete"}) {
            QQuickItem *menuItem = item(entry);
            ASSERT_TRUE(menuItem) << entry;
            ASSERT_TRUE(waitUntil([&] { return menuItem->isVisible() && menuItem->width() > 0; })) << entry;
            // The implicit width is what the entry needs for its whole text. A smaller width would
            // mean that the text is cut off.
            EXPECT_GE(menuItem->width(), menuItem->implicitWidth())
                << language << " " << entry << " " << qPrintable(menuItem->property("text").toString());
            const QRectF box = menuItem->mapRectToScene(QRectF(0, 0, menuItem->width(), menuItem->height()));
            EXPECT_TRUE(QRectF(0, 0, window()->width(), window()->height()).contains(box)) << language << " " << entry;
        }
        // Each round needs a window of its own. The wait makes sure the old one is gone, or show()
        // would bring it forward again with its menu still open.
        m_presenter->close();
        ASSERT_TRUE(waitUntil([&] { return !window(); }));
    }
}

TEST_F(PresetsWindowTest, EscapeInTheNameFieldTakesBackTheTypedRenameVisibly)
{
    ASSERT_NO_FATAL_FAILURE(show());
    const QString stored = at(0)->name();
    typeIntoName(QStringLiteral(" renamed"));
    QQuickItem *name = item("preset.editor.name");
    ASSERT_EQ(name->property("text").toString(), stored + QStringLiteral(" renamed"));
    // The first Escape belongs to the field: it puts the stored name back and selects it, and
    // neither the window nor the editor closes. With nothing typed to take back, Escape closes the
    // window, as the next test shows.
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_EQ(name->property("text").toString(), stored) << "the field shows the name again";
    EXPECT_EQ(name->property("selectedText").toString(), stored);
    EXPECT_FALSE(m_model->hasUnsavedChanges());
    EXPECT_EQ(m_model->editingPresetID(), at(0)->id()) << "the editor stays open";
}

// The field takes back what was typed since it took the focus, never a name that was saved
// since: after a Save (clicked, so the field keeps the focus, or Return in the field), Escape
// closes the window and the saved name stays.
TEST_F(PresetsWindowTest, EscapeAfterASaveClosesTheWindowWithTheSavedName)
{
    const struct
    {
        const char *how;
        const char *typed;
        const char *saved;
    } cases[] = {
        {"click", " renamed", " renamed"},
        {"Return", " renamed", " renamed"},
        // Stored trimmed: the field then shows less than was typed.
        {"click", " trimmed  ", " trimmed"},
    };
    // `saved` differs from `typed` in the last case alone: trimming takes the two blanks at the
    // end, while the one in front stays, as it stands between the old name and the addition.
    for (const auto &each : cases) {
        SCOPED_TRACE(std::string(each.how) + " '" + each.typed + "'");
        ASSERT_NO_FATAL_FAILURE(show());
        const QUuid id = at(0)->id();
        // Built on the name as it is now, since each round adds to the result of the one before:
        // "A renamed", then "A renamed renamed", then that with " trimmed".
        const QString saved = at(0)->name() + QString::fromUtf8(each.saved);
        typeIntoName(QString::fromUtf8(each.typed));
        QQuickItem *name = item("preset.editor.name");
        if (std::string_view(each.how) == "click")
            click("preset.editor.save");
        else
            QTest::keyClick(window(), Qt::Key_Return);
        // Waits for the file and not for the store, which has the new name as soon as Save
        // returns. Escape then meets a save that is complete.
        ASSERT_TRUE(waitUntil([&] { return storedNames().contains(saved); }));
        Testing::processEvents();
        // Needed for what follows: the key must reach the field, which has to know that the typed
        // name is now the saved one.
        ASSERT_TRUE(name->hasActiveFocus()) << "the field kept the focus";
        ASSERT_TRUE(shows("preset.editor.done"));

        QTest::keyClick(window(), Qt::Key_Escape);
        Testing::processEvents();
        EXPECT_FALSE(window()) << "Escape closes the window";
        EXPECT_FALSE(m_model->hasPending()) << "nothing was left to ask about";
        EXPECT_EQ(store().preset(id)->name(), saved);
        EXPECT_TRUE(storedNames().contains(saved));
        // Escape should have closed the window already. If that check failed, this gives the next
        // round a fresh start all the same.
        m_presenter->close();
        Testing::processEvents();
    }
}

// A save the file refuses after the editor has left its preset (another preset open, or the window
// closed) is told in the window, brought forward or opened again, and loses nothing: Show Changes
// opens the preset with the edits back and the reason; Discard Changes lets them go.
TEST_F(PresetsWindowTest, ASaveRefusedAfterTheEditorLeftIsToldAndItsEditsComeBack)
{
    const struct
    {
        const char *left;
        const char *answer;
    } cases[] = {{"another preset", "show"}, {"the window", "show"}, {"another preset", "discard"}};
    for (const auto &each : cases) {
        SCOPED_TRACE(std::string(each.left) + ", " + each.answer);
        ASSERT_NO_FATAL_FAILURE(show());
        const QUuid id = at(0)->id();
        const QString stored = at(0)->name();
        const QString typed = stored + QStringLiteral(" refused");
        typeIntoName(QStringLiteral(" refused"));
        // The file is held before Save is clicked, so the write has to wait, and the refusal is
        // prepared inside the same lock. The editor can thus leave its preset before any answer
        // comes.
        ASSERT_NO_FATAL_FAILURE(holdFile(true));
        click("preset.editor.save");
        ASSERT_TRUE(m_model->isSaving());
        if (std::string_view(each.left) == "another preset") {
            click(row(1));
            ASSERT_EQ(m_model->editingPresetID(), at(1)->id());
        } else {
            // The save counts as done for the editor while it waits for the file, so there are no
            // unsaved edits and Done closes without asking.
            click("preset.editor.done");
            ASSERT_FALSE(window());
        }
        EXPECT_EQ(m_model->refusedName(), QString()) << "nothing is told before the file answers";

        // Releases the lock and makes the triggers take effect together: the waiting write goes
        // ahead and is refused. The store then falls back to the name it had before.
        letGoOfFile();
        ASSERT_TRUE(waitUntil([&] { return !m_model->isSaving(); }));
        Testing::processEvents();
        ASSERT_TRUE(window()) << "the window says it, opened again where it had closed";
        EXPECT_EQ(m_model->refusedName(), stored);
        EXPECT_EQ(store().preset(id)->name(), stored) << "the store holds what the file holds";
        // A popup over the window, found among the window's objects.
        QObject *alert = window()->findChild<QObject *>(QStringLiteral("presets.refused"));
        ASSERT_TRUE(alert);
        ASSERT_TRUE(waitUntil([&] { return alert->property("visible").toBool() && alert->property("width").toReal() > 0; }));
        EXPECT_EQ(alert->property("title").toString(), localized("presets.refused.title %@", stored));
        QQuickItem *showButton = item("presets.refused.show");
        EXPECT_TRUE(waitUntil([&] { return showButton->hasActiveFocus(); })) << "Return keeps the edits";
        // Lifted before the alert is answered, for two reasons: the save below must succeed, and
        // the next round creates triggers of the same names, which must not exist by then.
        ASSERT_NO_FATAL_FAILURE(allowWrites());

        click(item(std::string_view(each.answer) == "show" ? "presets.refused.show" : "presets.refused.discard"));
        ASSERT_TRUE(waitUntil([&] { return !alert->property("visible").toBool(); }));
        EXPECT_FALSE(m_model->hasRefused());
        if (std::string_view(each.answer) == "show") {
            ASSERT_EQ(m_model->editingPresetID(), id);
            EXPECT_EQ(m_model->editor()->draft.name, typed);
            EXPECT_TRUE(m_model->hasUnsavedChanges());
            EXPECT_EQ(m_model->saveFailure(), localized("preset.editor.save_failed"));
            EXPECT_EQ(item("preset.editor.name")->property("text").toString(), typed);
            // Saved again, now that the file takes it.
            click("preset.editor.save");
            EXPECT_TRUE(waitUntil([&] { return storedNames().contains(typed); }));
        } else {
            // After Discard the editor stays on the other preset, and the typed name has not
            // reached the file.
            EXPECT_NE(m_model->editingPresetID(), id);
            EXPECT_FALSE(storedNames().contains(typed));
        }
        m_presenter->close();
        Testing::processEvents();
    }
}

TEST_F(PresetsWindowTest, AtItsMinimumSizeEveryControlStaysInTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(show());
    window()->resize(window()->minimumSize());
    // The new size reaches the layouts over the next frames; positions read right after resize()
    // could still be the old ones.
    settle();
    ASSERT_EQ(window()->size(), QSize(1040, 540));

    for (const char *name : {"settings.presets.transfer", "settings.presets.new", "settings.presets.menuCount",
                             "settings.presets.list", "preset.editor.symbol", "preset.editor.name", "preset.editor.kind",
                             "preset.editor.sourceFilter", "preset.editor.finderMenu", "preset.editor.done"})
        expectInsideWindow(name);
    EXPECT_GT(item("preset.editor.name")->width(), 160) << "room to read a name";
    // Each row's controls stand inside the list column.
    QQuickItem *first = row(0);
    for (const char *name : {"settings.presets.defaultMark", "settings.presets.finderToggle", "settings.presets.rowMenu"}) {
        QQuickItem *control = item(name, first);
        // Compared in the list's own coordinates. The window is wider than the list, so a control
        // sticking out of the list column would pass a check against the window.
        const QRectF box = control->mapRectToItem(list(), QRectF(0, 0, control->width(), control->height()));
        EXPECT_LE(box.right(), list()->width()) << name;
    }

    // Editing turns Done into Cancel and Save, which fit as well.
    typeIntoName(QStringLiteral(" v2"));
    settle();
    expectInsideWindow("preset.editor.cancel");
    expectInsideWindow("preset.editor.save");
}

TEST_F(PresetsWindowTest, WritesTheStoreRefusesAreShownAndLoseNothing)
{
    ASSERT_NO_FATAL_FAILURE(show());
    // Done while writes still work, as are the export file below and the window itself;
    // refuseWrites() comes after all of them. The count is taken after this delete.
    ASSERT_TRUE(store().deletePreset(at(13))); // a built-in preset to restore below
    const QString name = at(0)->name();
    const int count = int(store().presets().size());
    QTemporaryDir dir;
    const QString exported = dir.filePath(QStringLiteral("two.json"));
    {
        QFile out(exported);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // Two presets of this store, kept for the import further down. The block closes the file,
        // so that its content is written out by then.
        out.write(PresetTransfer::exportPresets(store().presets().mid(0, 2)).value());
    }
    refuseWrites();

    // Save: the editor stays on its unsaved edits and says the save failed.
    typeIntoName(QStringLiteral(" v2"));
    click("preset.editor.save");
    // The write is the file's, away from the window's thread: its answer comes back.
    ASSERT_TRUE(waitUntil([&] { return !m_model->saveFailure().isEmpty(); }));
    Testing::processEvents();
    EXPECT_TRUE(m_model->hasUnsavedChanges());
    EXPECT_EQ(m_model->editor()->draft.name, name + QStringLiteral(" v2"));
    EXPECT_EQ(at(0)->name(), name);
    EXPECT_EQ(rowName(0), name);
    ASSERT_TRUE(shows("preset.editor.saveFailed"));
    EXPECT_EQ(m_model->saveFailure(), localized("preset.editor.save_failed"));
    EXPECT_TRUE(shows("preset.editor.unsaved"));

    // The alert's Save does not move on when the save fails: the edits are still there.
    click(row(2));
    ASSERT_TRUE(m_model->hasPending());
    // Gives the alert's answer directly. The held move to row 2 depends on the save, so with the
    // save refused the editor must remain on the first preset.
    m_presenter->answerUnsaved(QStringLiteral("save"));
    ASSERT_TRUE(waitUntil([&] { return !m_model->saveFailure().isEmpty(); }));
    Testing::processEvents();
    EXPECT_EQ(m_model->editingPresetID(), at(0)->id());
    EXPECT_TRUE(m_model->hasUnsavedChanges());
    EXPECT_TRUE(shows("preset.editor.saveFailed"));

    // The list's duplicate, delete and menu switch say so too, and change nothing.
    QQuickItem *failure = item("settings.presets.failure");
    // One line serves the failures of the list's actions, with the text of the latest one. So each
    // check below expects a new text in the same item.
    ASSERT_TRUE(failure);
    actions()->duplicate(at(1));
    Testing::processEvents();
    EXPECT_EQ(int(store().presets().size()), count);
    EXPECT_TRUE(failure->isVisible());
    EXPECT_EQ(failure->property("text").toString(), localized("settings.presets.duplicate_failed %@", at(1)->name()));

    const QString second = at(1)->name();
    // Asks and confirms through the actions object, without the alert's buttons; those have a test
    // of their own.
    actions()->requestDelete(at(1));
    actions()->confirmDelete();
    Testing::processEvents();
    EXPECT_EQ(int(store().presets().size()), count);
    EXPECT_EQ(rowName(1), second);
    EXPECT_EQ(failure->property("text").toString(), localized("settings.presets.delete_failed %@", second));

    const bool shown = at(3)->showsInFinderMenu();
    QQuickItem *toggle = item("settings.presets.finderToggle", row(3));
    click(toggle);
    EXPECT_EQ(at(3)->showsInFinderMenu(), shown);
    // The click flips the switch on screen before the store refuses, so it has to be set back to
    // the stored value.
    EXPECT_EQ(toggle->property("checked").toBool(), shown);
    EXPECT_FALSE(row(3)->property("limitReached").toBool()) << "not the menu's limit";
    EXPECT_EQ(failure->property("text").toString(), localized("settings.presets.menu_failed %@", at(3)->name()));

    // A reorder keeps the order the file has.
    const QStringList order = shownNames();
    // Rows 1 to 4 would change places. The order is compared with the list taken just before, so a
    // move that showed on screen without being stored would be seen.
    actions()->move(1, 4);
    Testing::processEvents();
    EXPECT_EQ(shownNames(), order);
    EXPECT_EQ(failure->property("text").toString(), localized("settings.presets.move_failed"));

    // Restoring the built-in presets brings none back, and stays on offer.
    actions()->restoreFactoryPresets();
    Testing::processEvents();
    EXPECT_EQ(int(store().presets().size()), count);
    EXPECT_TRUE(actions()->canRestoreFactory());
    EXPECT_EQ(failure->property("text").toString(), localized("settings.presets.restore_failed"));

    // An import adds nothing it could not write, and says so.
    ASSERT_NO_FATAL_FAILURE(importAndWait(exported));
    // The file was read without trouble and the writing failed, so the text is not the one for an
    // unreadable file. It appears as a transfer notice, not in the failure line used above.
    EXPECT_EQ(actions()->transferNotice(), localized("settings.presets.import_not_saved"));
    EXPECT_EQ(int(store().presets().size()), count);
    EXPECT_EQ(shownNames(), order);

    // A new start over the same file lists what the window shows.
    EXPECT_EQ(storedNames(), shownNames());

    // Once the file takes writes again, the same steps succeed and the notices go.
    allowWrites();
    // Nothing is typed again: the draft has kept its " v2" through all the refused steps, and this
    // save stores that very draft.
    click("preset.editor.save");
    EXPECT_FALSE(m_model->hasUnsavedChanges());
    EXPECT_EQ(at(0)->name(), name + QStringLiteral(" v2"));
    EXPECT_FALSE(shows("preset.editor.saveFailed"));
    // A step that succeeds clears the failure line left by the refused ones.
    actions()->duplicate(at(1));
    Testing::processEvents();
    EXPECT_EQ(int(store().presets().size()), count + 1);
    EXPECT_FALSE(failure->isVisible());
}

TEST_F(PresetsWindowTest, ANameOfBlanksAndLineBreaksIsNeverStored)
{
    ASSERT_NO_FATAL_FAILURE(show());
    const QString name = at(0)->name();
    for (const QString &blank : {QStringLiteral("\n"), QStringLiteral(" \r\n\t"), QStringLiteral("\u2028\u00A0")}) {
        // Set through the binding, since a one-line field does not take line breaks from the
        // keyboard. The three names hold a line feed, then ordinary blanks with breaks and a tab,
        // then a line separator with a no-break space: the test for a blank name has to know more
        // than the plain space.
        draft()->set(QStringLiteral("name"), blank);
        Testing::processEvents();
        EXPECT_TRUE(shows("preset.editor.nameRequired"));
        EXPECT_FALSE(item("preset.editor.save")->isEnabled());
        // The model refuses by itself. The disabled button is not the one thing that keeps such a
        // name out of the store.
        EXPECT_FALSE(m_model->save());
        EXPECT_EQ(at(0)->name(), name);

        // Leaving by another row: the alert offers no Save, and Return does not save either.
        click(row(1));
        ASSERT_TRUE(m_model->hasPending());
        QQuickItem *save = item("presets.unsaved.save");
        ASSERT_TRUE(waitUntil([&] { return save->isVisible() && save->width() > 0; }));
        EXPECT_FALSE(save->isEnabled());
        // Save is the alert's default answer, which Return would otherwise give. Disabled, it must
        // not be triggered, and the editor stays where it is.
        QTest::keyClick(window(), Qt::Key_Return);
        Testing::processEvents();
        EXPECT_EQ(at(0)->name(), name);
        EXPECT_EQ(m_model->editingPresetID(), at(0)->id());
        // Drops the held move and leaves the editor on the first preset, ready for the next name
        // in the loop.
        m_presenter->answerUnsaved(QStringLiteral("cancel"));
        Testing::processEvents();
    }
    // A new preset with such a name is not stored at all.
    const int count = int(store().presets().size());
    // Takes the last blank name back first. With unsaved changes, the request for a new preset
    // would be held back and the checks below would meet the old editor.
    m_model->revert();
    actions()->newPreset();
    draft()->set(QStringLiteral("name"), QStringLiteral("\n"));
    EXPECT_FALSE(m_model->save());
    EXPECT_EQ(int(store().presets().size()), count);
    EXPECT_TRUE(m_model->isNewPreset());
}

TEST_F(PresetsWindowTest, TheDefaultMarkOfAPresetThatCannotBeADefaultIsDisabledWithItsReason)
{
    // A preset for some source files only is no kind's default.
    ConvertRecipe filtered = at(1)->recipe();
    filtered.sourceTypes = QSet<QString>{QStringLiteral("public.heic")};
    at(1)->setRecipe(filtered);
    // The counterpart: this preset takes files of every type, set here explicitly so that the test
    // does not depend on what the store put at this place.
    ConvertRecipe open = at(2)->recipe();
    open.sourceTypes.reset();
    at(2)->setRecipe(open);
    // The recipes were set on the presets and not through the store, so the store is given its
    // fetched list again before the window is built from it.
    store().setPresets(store().fetchPresets());
    ASSERT_NO_FATAL_FAILURE(show());

    // The marks read as their kind's default ("Default for images"), not a format filled with it,
    // then the preset they would make it: each row's mark is told apart from the others'.
    const QStringList kindDefaults{localized("settings.presets.default_image"), localized("settings.presets.default_pdf"),
                                   localized("settings.presets.default_video"), localized("settings.presets.default_audio")};
    // The spoken name must be exactly a kind's text, a comma and the preset's name. Any of the
    // four kinds will do, as the test does not fix the kind of these rows. An empty name fails
    // outright, since it would leave little to compare.
    const auto namesItsPreset = [&](const QString &spokenName, QQuickItem *presetRow) {
        const QString preset = presetRow->property("name").toString();
        return !preset.isEmpty() && std::any_of(kindDefaults.cbegin(), kindDefaults.cend(), [&](const QString &kind) {
            return spokenName == kind + QStringLiteral(", ") + preset;
        });
    };
    // Disabled, and named as every mark is; the reason is its description.
    QQuickItem *refused = item("settings.presets.defaultMark", row(1));
    EXPECT_FALSE(refused->isEnabled());
    QAccessibleInterface *spoken = Testing::accessible(refused);
    ASSERT_NE(spoken, nullptr);
    EXPECT_TRUE(spoken->state().disabled);
    EXPECT_TRUE(namesItsPreset(spoken->text(QAccessible::Name), row(1))) << qPrintable(spoken->text(QAccessible::Name));
    EXPECT_EQ(spoken->text(QAccessible::Description), localized("settings.presets.default_unavailable"));
    // A click on the disabled mark has no effect, whichever way it is made to look.
    click(refused);
    EXPECT_FALSE(row(1)->property("isDefault").toBool());

    QQuickItem *usable = item("settings.presets.defaultMark", row(2));
    EXPECT_TRUE(usable->isEnabled());
    EXPECT_TRUE(Testing::accessible(usable)->text(QAccessible::Description).isEmpty());
    EXPECT_TRUE(namesItsPreset(Testing::accessibleName(usable), row(2))) << qPrintable(Testing::accessibleName(usable));
}

TEST_F(PresetsWindowTest, SaveLeavesTheWindowAnsweringWhileTheFileIsBusyAndTheLastSaveIsWritten)
{
    ASSERT_NO_FATAL_FAILURE(show());
    const QString name = at(0)->name();
    const QUuid id = at(0)->id();
    // Another program holds the file's write lock, as a slow disk does: the window does not wait
    // for it.
    const QString holder = QStringLiteral("test.lock-holder");
    // Takes the write lock under a connection name that hold and release share. No trigger is set,
    // so writes that wait behind it succeed once it is let go.
    auto hold = [&] {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holder);
        db.setDatabaseName(storePath());
        EXPECT_TRUE(db.open());
        QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE"));
    };
    auto release = [&] {
        {
            QSqlDatabase db = QSqlDatabase::database(holder);
            QSqlQuery(db).exec(QStringLiteral("COMMIT"));
            db.close();
        }
        QSqlDatabase::removeDatabase(holder);
    };
    // Reads the file by ID, as the name is what changes. It works while the lock is held, since
    // that keeps out other writers and not readers.
    auto storedName = [&] {
        PersistenceController reopened(false, storePath());
        UserDefaults settings(settingsPath());
        PresetStore fresh(&reopened.container().mainContext(), settings);
        const Preset *preset = fresh.preset(id);
        return preset ? preset->name() : QString();
    };

    // Two saves in a row: both answered at once, the second written last.
    hold();
    typeIntoName(QStringLiteral(" v2"));
    // True means the save was accepted, not that it is in the file: the store and the editor move
    // on at once, and the writing waits for the lock.
    EXPECT_TRUE(m_model->save());
    EXPECT_FALSE(m_model->hasUnsavedChanges());
    EXPECT_EQ(at(0)->name(), name + QStringLiteral(" v2"));
    typeIntoName(QStringLiteral(" v3"));
    EXPECT_TRUE(m_model->save());
    EXPECT_FALSE(m_model->hasUnsavedChanges());
    EXPECT_EQ(rowName(0), name + QStringLiteral(" v2 v3"));
    // Both saves are still waiting here. The names run from "A" to "A v2" and "A v2 v3" in the
    // window while the file still says "A".
    EXPECT_EQ(storedName(), name) << "the file is still held";
    release();
    // The first save may show in the file for a moment. What counts is that the second ends up
    // there and is not overwritten by the older one.
    EXPECT_TRUE(waitUntil([&] { return storedName() == name + QStringLiteral(" v2 v3"); }));
    Testing::processEvents();
    EXPECT_TRUE(m_model->saveFailure().isEmpty());
    EXPECT_EQ(at(0)->name(), name + QStringLiteral(" v2 v3"));

    // The window closed while its save waits for the file: the save is written all the same.
    hold();
    typeIntoName(QStringLiteral(" v4"));
    EXPECT_TRUE(m_model->save());
    // Closes the window while the file is still held; the write must not depend on the window or
    // its editor being there.
    m_presenter->done();
    EXPECT_TRUE(waitUntil([&] { return !m_presenter->window(); }));
    release();
    EXPECT_TRUE(waitUntil([&] { return storedName() == name + QStringLiteral(" v2 v3 v4"); }));
}

// A screen reader names each dropdown of the editor by what it sets, in the words of the label or
// card title beside it, then by its choice: in English and in German, over an image, a video and
// a PDF preset, so that every dropdown of the editor shows at least once.
TEST_F(PresetsWindowTest, EveryDropdownIsNamedByWhatItSetsThenByItsChoice)
{
    // From a dropdown's objectName to the text ID of its label. It is also the full list: a
    // dropdown missing here fails when it is met, and one listed here but not met fails at the end
    // of the language. Two may share a label, as the PDF profile and the video tier do.
    const QMap<QString, const char *> labels{
        {QStringLiteral("preset.editor.kind"), "preset.editor.kind"},
        {QStringLiteral("preset.editor.sourceFilter"), "preset.editor.source_filter"},
        {QStringLiteral("preset.editor.format"), "editor.section.format"},
        {QStringLiteral("preset.editor.pdfProfile"), "editor.section.quality"},
        {QStringLiteral("preset.editor.target"), "editor.quality.fit_under"},
        {QStringLiteral("preset.editor.videoTier"), "editor.section.quality"},
        {QStringLiteral("preset.editor.resizeMode"), "editor.section.dimensions"},
        {QStringLiteral("preset.editor.metadata"), "editor.section.privacy"},
        {QStringLiteral("preset.editor.sound"), "editor.section.sound"},
        {QStringLiteral("preset.editor.codec"), "editor.advanced.codec"},
        {QStringLiteral("preset.editor.frameRate"), "preset.editor.frame_rate"},
        {QStringLiteral("preset.editor.merge"), "preset.editor.merge"},
        {QStringLiteral("preset.editor.destination"), "preset.editor.destination"},
        {QStringLiteral("preset.editor.conflict"), "preset.editor.conflict"},
    };
    // Each step shows some of the dropdowns.
    const QList<QList<std::pair<const char *, QVariant>>> steps{
        {{"kind", QStringLiteral("image")}, {"outputIdentifier", QStringLiteral("public.jpeg")}, {"usesTargetSize", true}},
        {{"kind", QStringLiteral("video")}, {"outputIdentifier", QStringLiteral("public.mpeg-4")}, {"usesTargetSize", false}},
        {{"kind", QStringLiteral("pdf")}, {"outputIdentifier", QString::fromLatin1(Draft::kKeepSourceMarker)}},
    };
    for (const char *language : {"en", "de"}) {
        installUILanguage(QString::fromLatin1(language));
        ASSERT_NO_FATAL_FAILURE(show());
        QSet<QString> met;
        for (const auto &step : steps) {
            // The steps work on one and the same draft, so a value stays until it is set again.
            // That is why the video step turns the target size off, which the image step had
            // turned on.
            for (const auto &[field, value] : step)
                draft()->set(QString::fromLatin1(field), value);
            Testing::processEvents();
            for (QQuickItem *box : Testing::shownComboBoxes(window()->contentItem())) {
                const QString id = box->objectName();
                ASSERT_TRUE(labels.contains(id)) << language << ": a dropdown the test does not know: " << qPrintable(id);
                const QString choice = box->property("triggerTitle").toString();
                EXPECT_FALSE(choice.isEmpty()) << language << " " << qPrintable(id);
                // The label is looked up in the language installed now, so one table serves both
                // rounds: label, comma, then the choice the dropdown shows.
                EXPECT_EQ(Testing::accessibleName(box), qtTrId(labels.value(id)) + QStringLiteral(", ") + choice)
                    << language << " " << qPrintable(id);
                met.insert(id);
            }
        }
        const QStringList all = labels.keys();
        // Collected over all three steps, since no single kind of preset shows every dropdown.
        EXPECT_EQ(met, QSet<QString>(all.begin(), all.end())) << language;
        // The steps have left unsaved edits. The presenter's close() drops them without a
        // question, and once the window is gone the next round builds one in its own language.
        m_presenter->close();
        ASSERT_TRUE(waitUntil([&] { return !window(); }));
    }
    // The fixture's TearDown does not touch the language, so German would otherwise stay installed
    // after this test.
    installUILanguage(QStringLiteral("en"));
}
