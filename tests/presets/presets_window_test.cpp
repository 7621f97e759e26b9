#include "platform/localization.h"
#include "presets/presets_window_model.h"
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
#include "ui/quick_harness.h"

#include <QQmlEngine>
#include <QSGRendererInterface>
#include <QQuickItem>
#include <QQuickWindow>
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
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        Motion::shared().setReduceMotion(true);
        installUILanguage(QStringLiteral("en"));
        open();
        PresetsViews::install(m_engine);
        m_model = std::make_unique<PresetsWindowModel>(store());
        m_presenter = std::make_unique<PresetsWindowPresenter>(*m_model);
        m_presenter->setEngine(&m_engine);
    }
    void TearDown() override
    {
        m_presenter.reset();
        m_model.reset();
        Motion::shared().setReduceMotion(false);
        StoreFixture::TearDown();
    }

    QQuickWindow *show()
    {
        m_presenter->show();
        QQuickWindow *window = m_presenter->window();
        EXPECT_TRUE(window);
        if (window) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        }
        Testing::processEvents();
        return window;
    }
    QQuickWindow *window() const { return m_presenter->window(); }
    PresetListActions *actions() const
    {
        return window()->property("actions").value<PresetListActions *>();
    }

    // The first item of that objectName in the window, popups included.
    QQuickItem *item(const QString &name, QQuickItem *below = nullptr) const
    {
        std::function<QQuickItem *(QQuickItem *)> search = [&](QQuickItem *at) -> QQuickItem * {
            if (at->objectName() == name)
                return at;
            for (QQuickItem *child : at->childItems()) {
                if (QQuickItem *found = search(child))
                    return found;
            }
            return nullptr;
        };
        return search(below ? below : window()->contentItem());
    }
    QQuickItem *item(const char *name, QQuickItem *below = nullptr) const { return item(QString::fromLatin1(name), below); }
    bool shows(const char *name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }

    void click(QQuickItem *target)
    {
        ASSERT_TRUE(target);
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre);
        Testing::processEvents();
    }
    void click(const char *name) { click(item(name)); }

    QQuickItem *list() const { return item("settings.presets.list"); }
    QQuickItem *row(int index) const
    {
        QQuickItem *found = nullptr;
        QMetaObject::invokeMethod(list(), "itemAtIndex", Q_RETURN_ARG(QQuickItem *, found), Q_ARG(int, index));
        return found;
    }
    QString rowName(int index) const { return row(index)->property("name").toString(); }
    // Opens a row's menu and picks one of its items.
    void rowMenu(int index, const char *entry)
    {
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
        name->forceActiveFocus();
        QTest::keyClick(window(), Qt::Key_End);
        Testing::typeText(*window(), text);
    }
    Preset *at(int index) { return store().presets().at(index); }

    QQmlEngine m_engine;
    std::unique_ptr<PresetsWindowModel> m_model;
    std::unique_ptr<PresetsWindowPresenter> m_presenter;
};

} // namespace

TEST_F(PresetsWindowTest, OpensOnceWithTheFirstPresetAndOnlyWhenTheProgramIsReady)
{
    bool ready = false;
    m_presenter->setReadiness([&] { return ready; });
    m_presenter->show();
    EXPECT_FALSE(window()) << "nothing before onboarding is completed";

    ready = true;
    QQuickWindow *first = show();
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
    EXPECT_FALSE(window());
    EXPECT_FALSE(m_model->editor());
    ASSERT_TRUE(show());
    EXPECT_EQ(m_model->editingPresetID(), at(0)->id());
}

TEST_F(PresetsWindowTest, TheListShowsTheStoredPresetsInOrderAndSelectsAndReorders)
{
    show();
    ASSERT_TRUE(list());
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
    const QPoint start = source->mapToScene(QPointF(40, source->height() / 2)).toPoint();
    const QPoint end = row(2)->mapToScene(QPointF(40, row(2)->height() / 2 + 4)).toPoint();
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, start);
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(window(), start + (end - start) * step / 10);
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, end);
    ASSERT_TRUE(waitUntil([&] { return at(2)->name() == first; }));
    EXPECT_EQ(at(0)->name(), second);
    EXPECT_EQ(at(1)->name(), third);
    EXPECT_EQ(rowName(2), first) << "the list follows the store";
    for (int i = 0; i < store().presets().size(); ++i)
        EXPECT_EQ(at(i)->sortOrder(), i);
}

TEST_F(PresetsWindowTest, RowsDuplicateDeleteAfterAskingAndFactoryPresetsComeBack)
{
    show();
    const int count = int(store().presets().size());
    const QString name = at(0)->name();

    rowMenu(0, "settings.presets.duplicate");
    ASSERT_EQ(store().presets().size(), count + 1);
    EXPECT_EQ(at(1)->name(), PresetTransfer::copyName(name));
    EXPECT_EQ(m_model->editingPresetID(), at(0)->id()) << "the copy is not opened";

    // Deleting asks first; Cancel keeps the preset.
    const QUuid factoryID = at(0)->id();
    ASSERT_TRUE(at(0)->isFactory());
    rowMenu(0, "settings.presets.delete");
    ASSERT_TRUE(actions()->hasPendingDelete());
    EXPECT_EQ(actions()->pendingDeleteMessage(), localized("settings.presets.delete.factory_message"));
    EXPECT_EQ(actions()->pendingDeleteTitle(), localized("settings.presets.delete.title %@", name));
    QQuickItem *cancel = item("settings.presets.delete.cancel");
    ASSERT_TRUE(waitUntil([&] { return cancel->isVisible() && cancel->width() > 0; }));
    click(cancel);
    EXPECT_FALSE(actions()->hasPendingDelete());
    EXPECT_EQ(store().presets().size(), count + 1);

    EXPECT_FALSE(actions()->canRestoreFactory());
    rowMenu(0, "settings.presets.delete");
    QQuickItem *confirm = item("settings.presets.delete.confirm");
    ASSERT_TRUE(waitUntil([&] { return confirm->isVisible() && confirm->width() > 0; }));
    click(confirm);
    ASSERT_EQ(store().presets().size(), count);
    EXPECT_FALSE(store().preset(factoryID));
    EXPECT_EQ(m_model->editingPresetID(), at(0)->id()) << "the preset now at its place opens";
    EXPECT_EQ(rowName(0), at(0)->name());

    // The copy of a custom preset asks with the custom message.
    actions()->requestDelete(at(0));
    EXPECT_EQ(actions()->pendingDeleteMessage(), localized("settings.presets.delete.custom_message"));
    actions()->dismissDelete();

    ASSERT_TRUE(actions()->canRestoreFactory());
    click("settings.presets.transfer");
    QQuickItem *restore = item("settings.presets.restore_factory");
    ASSERT_TRUE(waitUntil([&] { return restore->isVisible() && restore->width() > 0; }));
    EXPECT_TRUE(restore->isEnabled());
    click(restore);
    ASSERT_TRUE(waitUntil([&] { return store().preset(factoryID) != nullptr; }));
    EXPECT_EQ(list()->property("count").toInt(), count + 1);
    EXPECT_FALSE(actions()->canRestoreFactory());
}

TEST_F(PresetsWindowTest, TheFinderMenuRefusesANinthPresetAndSaysSo)
{
    show();
    for (Preset *preset : store().presets())
        store().setShowsInFinderMenu(false, preset);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(store().setShowsInFinderMenu(true, at(i)));
    Testing::processEvents();
    QQuickItem *chip = item("settings.presets.menuCount");
    EXPECT_EQ(chip->property("text").toString(), localized("settings.presets.menu_count %lld %lld", 8, 8));
    EXPECT_EQ(chip->property("tone").toInt(), 3) << "warning";

    QQuickItem *ninth = item("settings.presets.finderToggle", row(8));
    click(ninth);
    EXPECT_FALSE(at(8)->showsInFinderMenu());
    EXPECT_FALSE(ninth->property("checked").toBool()) << "the switch shows the stored value";
    EXPECT_TRUE(row(8)->property("limitReached").toBool());
    EXPECT_TRUE(item("limit", row(8))->isVisible());

    click(item("settings.presets.finderToggle", row(0)));
    EXPECT_FALSE(at(0)->showsInFinderMenu());
    EXPECT_FALSE(row(8)->property("limitReached").toBool());
    EXPECT_EQ(chip->property("tone").toInt(), 1) << "accent";

    // The default mark moves within the preset's kind.
    QQuickItem *mark = item("settings.presets.defaultMark", row(0));
    const bool wasDefault = row(0)->property("isDefault").toBool();
    EXPECT_EQ(mark->isEnabled(), !wasDefault);
    if (!wasDefault) {
        click(mark);
        EXPECT_TRUE(row(0)->property("isDefault").toBool());
    }
}

TEST_F(PresetsWindowTest, ExportAndImportReportTheirResults)
{
    show();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Tamble-presets.json"));
    const qsizetype count = store().presets().size();
    actions()->exportTo(QUrl::fromLocalFile(file));
    QQuickItem *notice = item("settings.presets.notice");
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->property("text").toString(), localized("settings.presets.exported %lld", count));

    // The same presets again come in as copies.
    actions()->importFrom(QUrl::fromLocalFile(file));
    EXPECT_EQ(actions()->transferNotice(), localized("settings.presets.imported %lld %lld", 0, count));
    EXPECT_EQ(store().presets().size(), 2 * count);

    struct Case { const char *what; QByteArray bytes; QString notice; };
    const Case cases[] = {
        {"no presets", R"({"version":1,"presets":[]})", localized("settings.presets.import_empty")},
        {"another version", R"({"version":2,"presets":[]})", localized("settings.presets.import_version %lld", 2)},
        {"not a document", "not json", localized("settings.presets.import_failed")},
    };
    for (const Case &c : cases) {
        QFile out(dir.filePath(QStringLiteral("in.json")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.bytes);
        out.close();
        actions()->importFrom(QUrl::fromLocalFile(out.fileName()));
        EXPECT_EQ(actions()->transferNotice(), c.notice) << c.what;
        EXPECT_EQ(store().presets().size(), 2 * count) << c.what;
    }
    actions()->importFrom(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.json"))));
    EXPECT_EQ(actions()->transferNotice(), localized("settings.presets.import_failed"));
    actions()->exportTo(QUrl::fromLocalFile(dir.filePath(QStringLiteral("no/such/folder/out.json"))));
    EXPECT_EQ(actions()->transferNotice(), localized("settings.presets.export_failed"));
}

TEST_F(PresetsWindowTest, TheEditorShowsUnsavedEditsAndSavesOrReverts)
{
    show();
    const QString name = at(0)->name();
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

    click("preset.editor.cancel");
    EXPECT_EQ(m_model->editor()->draft.name, name);
    EXPECT_EQ(item("preset.editor.name")->property("text").toString(), name);
    EXPECT_FALSE(shows("preset.editor.unsaved"));

    // A blank name cannot be saved.
    item("preset.editor.name")->forceActiveFocus();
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
    QMetaObject::invokeMethod(format, "choose", Q_ARG(QVariant, QStringLiteral("public.png")));
    Testing::processEvents();
    EXPECT_FALSE(shows("preset.editor.nameRequired"));
    click("preset.editor.save");
    EXPECT_EQ(at(0)->name(), QStringLiteral("Mine"));
    EXPECT_EQ(at(0)->recipe().output, ConvertRecipe::Output::type(QStringLiteral("public.png")));
    EXPECT_FALSE(m_model->hasUnsavedChanges());
    EXPECT_TRUE(shows("preset.editor.done"));
    EXPECT_EQ(rowName(0), QStringLiteral("Mine"));
}

TEST_F(PresetsWindowTest, ANewPresetStartsWithItsKindButtonsAndIsStoredOnSave)
{
    show();
    const qsizetype count = store().presets().size();
    click("settings.presets.new");
    ASSERT_TRUE(m_model->isNewPreset());
    EXPECT_TRUE(shows("preset.editor.kind.image") && shows("preset.editor.kind.video"));
    EXPECT_FALSE(shows("preset.editor.kind")) << "no kind dropdown for a new preset";
    EXPECT_TRUE(shows("preset.editor.cancel") && shows("preset.editor.save"));
    ASSERT_TRUE(waitUntil([&] { return item("preset.editor.name")->hasActiveFocus(); }));
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(row(i)->property("isSelected").toBool()) << "a new preset selects no row";

    click("preset.editor.kind.video");
    EXPECT_EQ(m_model->editor()->draft.kind, InputKind::video);
    EXPECT_FALSE(shows("preset.editor.sourceFilter")) << "the source filter is for images";
    click("preset.editor.kind.image");
    EXPECT_TRUE(shows("preset.editor.sourceFilter"));

    // Cancel drops it and opens the first preset again.
    click("preset.editor.cancel");
    EXPECT_FALSE(m_model->isNewPreset());
    EXPECT_EQ(m_model->editingPresetID(), at(0)->id());

    click("settings.presets.new");
    click("preset.editor.save");
    ASSERT_EQ(store().presets().size(), count + 1);
    EXPECT_FALSE(m_model->isNewPreset());
    EXPECT_EQ(m_model->editingPresetID(), store().presets().last()->id());
    EXPECT_TRUE(shows("preset.editor.done"));
}

TEST_F(PresetsWindowTest, UnsavedEditsAreGuardedWhenSelectingAnotherPresetOrClosing)
{
    show();
    const QString name = at(0)->name();
    typeIntoName(QStringLiteral("!"));

    click(row(1));
    ASSERT_TRUE(m_model->hasPending());
    EXPECT_EQ(m_model->editingPresetID(), at(0)->id()) << "the selection waits";
    EXPECT_EQ(m_presenter->unsavedTitle(), localized("presets.unsaved.title %@", name + u'!'));
    QQuickItem *cancel = item("presets.unsaved.cancel");
    ASSERT_TRUE(waitUntil([&] { return cancel->isVisible() && cancel->width() > 0; }));
    click(cancel);
    ASSERT_TRUE(waitUntil([&] { return !m_model->hasPending(); }));
    EXPECT_EQ(m_model->editor()->draft.name, name + u'!') << "the edits stay";

    click(row(1));
    QQuickItem *discard = item("presets.unsaved.discard");
    ASSERT_TRUE(waitUntil([&] { return discard->isVisible() && discard->width() > 0; }));
    click(discard);
    EXPECT_EQ(m_model->editingPresetID(), at(1)->id());
    EXPECT_EQ(at(0)->name(), name) << "discarded";

    // Closing with unsaved edits asks; Save stores them and closes.
    typeIntoName(QStringLiteral("?"));
    const QString edited = m_model->editor()->draft.name;
    window()->close();
    Testing::processEvents();
    ASSERT_TRUE(window()) << "the window stays while it asks";
    ASSERT_TRUE(m_model->hasPending());
    QQuickItem *save = item("presets.unsaved.save");
    ASSERT_TRUE(waitUntil([&] { return save->isVisible() && save->width() > 0; }));
    click(save);
    ASSERT_TRUE(waitUntil([&] { return !window(); }));
    EXPECT_EQ(at(1)->name(), edited);
    EXPECT_FALSE(m_model->editor());
}

TEST_F(PresetsWindowTest, DoneClosesAndTheProgramsTearDownDropsUnsavedEdits)
{
    show();
    click("preset.editor.done");
    ASSERT_TRUE(waitUntil([&] { return !window(); }));

    show();
    const QString name = at(0)->name();
    typeIntoName(QStringLiteral(" draft"));
    m_presenter->close();
    Testing::processEvents();
    EXPECT_FALSE(window()) << "closed without asking";
    EXPECT_FALSE(m_model->hasPending());
    EXPECT_EQ(at(0)->name(), name);
}

TEST_F(PresetsWindowTest, EveryGlyphTheWindowDrawsIsOneTheProgramHas)
{
    show();
    // A new preset's kind buttons, the open symbol picker and the video editor's tiles show the
    // glyphs that are not on screen at first.
    click("settings.presets.new");
    m_model->editDraft([](Draft &draft) {
        draft.kind = InputKind::video;
        draft.outputIdentifier = QStringLiteral("public.mpeg-4");
    });
    click("preset.editor.symbol");
    ASSERT_TRUE(waitUntil([&] { return shows("preset.editor.symbol.globe"); }));
    QStringList unknown;
    int glyphs = 0;
    for (QQuickItem *found : Testing::descendants(window()->contentItem()->parentItem() ? window()->contentItem()->parentItem() : window()->contentItem())) {
        if (qstrcmp(found->metaObject()->className(), "Tamble::SymbolGlyph") != 0 || !found->isVisible())
            continue;
        const QString name = found->property("name").toString();
        if (name.isEmpty())
            continue;
        ++glyphs;
        if (!found->property("known").toBool())
            unknown << name;
    }
    EXPECT_GT(glyphs, 30);
    unknown.removeDuplicates();
    EXPECT_TRUE(unknown.isEmpty()) << unknown.join(u", ").toStdString();
}
