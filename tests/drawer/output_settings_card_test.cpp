// The editable output card's logic over a real queue and a store in a file: the debounce and the
// run-start notice, revert, update and save as, the preset choice and the dropdown's sections.
#include "drawer_test_support.h"
#include "queue/queue_test_support.h"

#include "drawer/output_settings_card_model.h"
#include "mainwindow/in_process_notifications.h"
#include "mainwindow/main_router.h"
#include "platform/localization.h"
#include "store/preset_identity.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace Tamble;
using namespace Tamble::QueueTesting;

namespace {

bool isAdHoc(const QUuid &id)
{
    return PresetIdentity::classOf(id) == PresetIdentity::Class::adHoc;
}

class OutputSettingsCard : public QueueFixture
{
protected:
    void SetUp() override
    {
        QueueFixture::SetUp();
        // The store in a file, so that what the card saves can be read back from disk.
        m_queue.reset();
        m_history.reset();
        m_store.reset();
        m_controller = std::make_unique<PersistenceController>(false, storePath());
        m_store = std::make_unique<PresetStore>(&m_controller->container().mainContext(), *m_defaults);
        m_history = std::make_unique<ConversionHistory>(&m_controller->container().mainContext());
        m_queue = std::make_unique<QueueModel>(m_store.get(), m_history.get(), m_defaults.get());

        queue().intake({url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg")))});
        ASSERT_TRUE(settle());
        web = addPreset(QStringLiteral("Web"), jpeg(80))->id();
        queue().replaceTarget(targets().first(), web, key);
        // As the drawer's card sets its model: the queue, the group's token and the target.
        card.setQueueObject(&queue());
        card.setGroupIdentifier(key.token());
        card.setTargetIDText(PresetIdentity::text(web));
        card.setRouter(&router);
        router.setExpandedOutput(web);
    }

    QString storePath() const { return m_dir.filePath(QStringLiteral("store.sqlite")); }

    static ConvertRecipe jpeg(int quality)
    {
        ConvertRecipe recipe = pngRecipe();
        recipe.output = ConvertRecipe::Output::type(QStringLiteral("public.jpeg"));
        recipe.quality = ConvertRecipe::Quality::manual(quality);
        return recipe;
    }

    QList<QUuid> targets()
    {
        QList<QUuid> ids;
        for (const Preset *preset : queue().targetPresets(key))
            ids.append(preset->id());
        return ids;
    }

    void editQuality(int quality)
    {
        DrawerTesting::editField(card, QStringLiteral("quality"), quality);
    }

    // The notice the run bar posts before a run starts.
    static void applyOutputEdits() { InProcessNotifications::shared().postApplyOutputEdits(); }

    // Edits and commits at once, as the run-start notice does; returns the target now there.
    QUuid editAndCommit(int quality)
    {
        editQuality(quality);
        applyOutputEdits();
        return card.currentID();
    }

    // The recipe of the stored preset as a fresh store over the same file reads it.
    std::optional<ConvertRecipe> storedRecipe(const QUuid &id)
    {
        PersistenceController reopened(false, storePath());
        PresetStore fresh(&reopened.container().mainContext(), *m_defaults);
        for (const Preset *preset : fresh.fetchPresets()) {
            if (preset->id() == id)
                return preset->recipe();
        }
        return std::nullopt;
    }

    // Every write to the store's file fails (a full disk, as far as the program can tell) until the
    // triggers are dropped again.
    void setWritesRefused(bool refused)
    {
        const QString name = QStringLiteral("test.side-connection");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(storePath());
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            for (const char *what : {"INSERT", "UPDATE", "DELETE"}) {
                const QString trigger = QStringLiteral("refuse") + QString::fromLatin1(what);
                ASSERT_TRUE(query.exec(refused ? QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON Preset BEGIN SELECT "
                                                                "RAISE(ABORT, 'disk full'); END")
                                                     .arg(trigger, QString::fromLatin1(what))
                                               : QStringLiteral("DROP TRIGGER %1").arg(trigger)));
            }
        }
        QSqlDatabase::removeDatabase(name);
    }

    // The names and recipes a fresh store over the same file reads, in list order.
    QList<std::pair<QString, QByteArray>> storedList()
    {
        PersistenceController reopened(false, storePath());
        PresetStore fresh(&reopened.container().mainContext(), *m_defaults);
        QList<std::pair<QString, QByteArray>> out;
        for (const Preset *preset : fresh.presets())
            out.append({preset->name(), preset->recipeRaw()});
        return out;
    }
    QList<std::pair<QString, QByteArray>> shownList()
    {
        QList<std::pair<QString, QByteArray>> out;
        for (const Preset *preset : store().presets())
            out.append({preset->name(), preset->recipeRaw()});
        return out;
    }

    const QueueGroup::Key key = QueueGroup::Key::convertible(JobUnit::files(), InputKind::image);
    OutputSettingsCardModel card;
    MainRouter router; // the main window's: which output card is expanded
    QUuid web;
};

} // namespace

TEST_F(OutputSettingsCard, TheRunStartNoticeCommitsAWaitingEditAtOnceAsAnUnsavedTarget)
{
    QSignalSpy retargets(&queue(), &QueueModel::groupTargetsChanged);
    editQuality(55);
    editQuality(60);
    EXPECT_TRUE(card.hasPending());
    EXPECT_EQ(targets(), QList<QUuid>{web}) << "nothing reaches the queue before the debounce ends";

    applyOutputEdits();
    EXPECT_FALSE(card.hasPending());
    // The debounce that was waiting can no longer commit: nothing more comes once its time is up.
    QTest::qWait(2 * OutputSettingsCardModel::kDebounceMs);
    const QUuid edited = card.currentID();
    EXPECT_TRUE(isAdHoc(edited));
    EXPECT_EQ(targets(), QList<QUuid>{edited});
    EXPECT_EQ(retargets.size(), 1) << "two changes, one commit";
    EXPECT_EQ(router.expandedOutput(), edited) << "the router's expanded output followed the card";
    EXPECT_EQ(store().preset(edited)->recipe(), jpeg(60));
    EXPECT_EQ(store().preset(web)->recipe(), jpeg(80)) << "the saved preset is untouched";
    EXPECT_EQ(card.basePreset()->id(), web);
    EXPECT_EQ(card.pickerSelection(), PresetIdentity::text(web)) << "an edited target shows its base as chosen";
    EXPECT_EQ(card.currentName(), QStringLiteral("Web (edited)"));

    // The notice with nothing waiting changes nothing.
    applyOutputEdits();
    EXPECT_EQ(retargets.size(), 1);
    EXPECT_EQ(card.currentID(), edited);

    // Each further change makes a new unsaved target; coming back to the base's recipe puts it back.
    const QUuid again = editAndCommit(65);
    EXPECT_TRUE(isAdHoc(again));
    EXPECT_NE(again, edited);
    EXPECT_EQ(editAndCommit(80), web);
    EXPECT_FALSE(card.isEditedTarget());
    EXPECT_FALSE(card.hasBase());
    EXPECT_EQ(targets(), QList<QUuid>{web});
}

TEST_F(OutputSettingsCard, TheDebounceCommitsOnceAfterTheLastChange)
{
    QSignalSpy retargets(&queue(), &QueueModel::groupTargetsChanged);
    editQuality(40);
    editQuality(45);
    ASSERT_TRUE(Testing::waitUntil([&] { return !card.hasPending(); }));
    EXPECT_EQ(retargets.size(), 1);
    EXPECT_TRUE(isAdHoc(card.currentID()));
    EXPECT_EQ(store().preset(card.currentID())->recipe(), jpeg(45));

    // An expanded output that points elsewhere is left alone.
    const QUuid elsewhere = QUuid::createUuid();
    router.setExpandedOutput(elsewhere);
    editQuality(50);
    ASSERT_TRUE(Testing::waitUntil([&] { return !card.hasPending(); }));
    EXPECT_EQ(router.expandedOutput(), elsewhere);
}

TEST_F(OutputSettingsCard, RevertUpdateAndSaveAsWriteTheStoreAndMoveTheTarget)
{
    // Revert drops the edit and brings the saved preset back.
    editAndCommit(55);
    editQuality(57); // still waiting: revert drops it
    QSignalSpy retargets(&queue(), &QueueModel::groupTargetsChanged);
    card.revert();
    EXPECT_EQ(card.currentID(), web);
    EXPECT_EQ(targets(), QList<QUuid>{web});
    EXPECT_EQ(retargets.size(), 1);
    EXPECT_EQ(DrawerTesting::shownDraft(card).recipe(), jpeg(80));
    EXPECT_TRUE(card.hasPending()) << "the replaced draft is committed like an edit";
    card.commitPending();
    EXPECT_EQ(card.currentID(), web) << "committing the reverted draft changes nothing";
    EXPECT_EQ(retargets.size(), 1);

    // Update writes the edit into the saved preset, on disk too, and makes it the target again.
    editAndCommit(55);
    EXPECT_TRUE(card.canUpdate());
    EXPECT_EQ(card.updateTitle(), QStringLiteral("Update “Web”"));
    editQuality(50); // waiting: Update stores it first
    card.updatePreset();
    EXPECT_EQ(card.currentID(), web);
    EXPECT_EQ(targets(), QList<QUuid>{web});
    EXPECT_EQ(store().preset(web)->recipe(), jpeg(50));
    EXPECT_EQ(storedRecipe(web), jpeg(50));

    // Save as: a blank name saves nothing; a name is trimmed; the edit waiting is taken along.
    editAndCommit(30);
    card.beginSaveAs();
    EXPECT_TRUE(card.isNamingPreset());
    const qsizetype before = store().presets().size();
    card.setPresetName(QStringLiteral(" \t "));
    EXPECT_FALSE(card.canSavePreset());
    card.saveAsPreset();
    EXPECT_EQ(store().presets().size(), before);
    EXPECT_TRUE(card.isNamingPreset());
    card.setPresetName(QStringLiteral("  Tiny  "));
    EXPECT_TRUE(card.canSavePreset());
    editQuality(25);
    card.saveAsPreset();
    ASSERT_EQ(store().presets().size(), before + 1);
    const Preset *tiny = store().presets().last();
    EXPECT_EQ(tiny->name(), QStringLiteral("Tiny"));
    EXPECT_FALSE(tiny->isFactory());
    EXPECT_EQ(PresetIdentity::classOf(tiny->id()), PresetIdentity::Class::stored);
    EXPECT_EQ(tiny->recipe(), jpeg(25));
    EXPECT_EQ(storedRecipe(tiny->id()), jpeg(25));
    EXPECT_EQ(card.currentID(), tiny->id());
    EXPECT_EQ(targets(), QList<QUuid>{tiny->id()});
    EXPECT_EQ(router.expandedOutput(), tiny->id());
    EXPECT_FALSE(card.isNamingPreset());
    EXPECT_EQ(store().preset(web)->recipe(), jpeg(50)) << "the preset the edit came from is unchanged";
}

TEST_F(OutputSettingsCard, UpdateNeverWritesAFormatTargetButStillReturnsToIt)
{
    // A factory preset's draft gives back its stored recipe: choosing it is no edit.
    const QUuid factory = store().defaultPreset(InputKind::image)->id();
    card.choosePreset(PresetIdentity::text(factory));
    EXPECT_EQ(encodeRecipeRaw(DrawerTesting::shownDraft(card).recipe()), encodeRecipeRaw(store().preset(factory)->recipe()));
    card.commitPending();
    EXPECT_EQ(card.currentID(), factory);

    const QUuid formatTarget = store().formatPresets(InputKind::image).first()->id();
    card.choosePreset(PresetIdentity::text(formatTarget));
    card.commitPending();
    ASSERT_EQ(card.currentID(), formatTarget);
    const QByteArray stored = store().preset(formatTarget)->recipeRaw();

    DrawerTesting::toggleFileDates(card);
    card.commitPending();
    ASSERT_TRUE(card.isEditedTarget());
    EXPECT_EQ(card.basePreset()->id(), formatTarget);
    EXPECT_FALSE(card.canUpdate()) << "a format target is not a saved preset";
    card.updatePreset();
    EXPECT_EQ(card.currentID(), formatTarget);
    EXPECT_EQ(targets(), QList<QUuid>{formatTarget});
    EXPECT_EQ(store().preset(formatTarget)->recipeRaw(), stored);

    // A factory base is not offered for an update either.
    card.choosePreset(PresetIdentity::text(factory));
    DrawerTesting::toggleFileDates(card);
    card.commitPending();
    ASSERT_TRUE(card.isEditedTarget());
    EXPECT_TRUE(card.hasBase());
    EXPECT_FALSE(card.canUpdate());
}

TEST_F(OutputSettingsCard, ChoosingPresetsAndTheDropdownSections)
{
    const QUuid edited = editAndCommit(55);
    // Choosing the base of an edited target again is no revert.
    card.choosePreset(PresetIdentity::text(web));
    EXPECT_EQ(card.currentID(), edited);
    card.choosePreset(PresetIdentity::text(QUuid::createUuid()));
    EXPECT_EQ(card.currentID(), edited) << "an unknown preset is ignored";

    // The sections: the store's candidates split into factory and own, in list order.
    auto titlesOf = [](const QVariantList &sections) {
        QStringList titles;
        for (const QVariant &section : sections)
            titles.append(section.toMap().value(QStringLiteral("title")).toString());
        return titles;
    };
    const QVariantList sections = card.pickerSections();
    EXPECT_EQ(titlesOf(sections), (QStringList{QStringLiteral("Suggested"), QStringLiteral("My Presets")}));
    const QVariantList mine = sections.last().toMap().value(QStringLiteral("options")).toList();
    ASSERT_EQ(mine.size(), 1);
    EXPECT_EQ(mine.first().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Web"));

    // A format target is no candidate: it leads in an untitled section of its own.
    const QUuid formatTarget = store().formatPresets(InputKind::image).first()->id();
    card.choosePreset(PresetIdentity::text(formatTarget));
    EXPECT_EQ(card.currentID(), formatTarget);
    EXPECT_EQ(targets(), QList<QUuid>{formatTarget});
    const QVariantList withFormat = card.pickerSections();
    ASSERT_EQ(withFormat.size(), 3);
    EXPECT_EQ(titlesOf(withFormat).first(), QString());
    EXPECT_EQ(withFormat.first().toMap().value(QStringLiteral("options")).toList().first().toMap().value(
                  QStringLiteral("value")),
              PresetIdentity::text(formatTarget));

    // A second target tells the editor that originals must be kept.
    EXPECT_FALSE(card.keepsOriginals());
    queue().addTarget(web, key);
    EXPECT_TRUE(card.keepsOriginals());
}

TEST_F(OutputSettingsCard, ATargetChangeFromOutsideTakesItsDraftAndTheSaveAsFieldCloses)
{
    editAndCommit(55);
    card.beginSaveAs();
    const QUuid other = addPreset(QStringLiteral("Other"), jpeg(20))->id();
    card.setTargetIDText(PresetIdentity::text(other));
    EXPECT_EQ(card.currentID(), other);
    EXPECT_EQ(DrawerTesting::shownDraft(card).recipe(), jpeg(20));
    EXPECT_FALSE(card.isNamingPreset());
    card.commitPending();
    EXPECT_EQ(card.currentID(), other) << "the new target's own draft changes nothing";

    // The input moving to where the card already is changes nothing.
    const QUuid edited = editAndCommit(56);
    card.setTargetIDText(PresetIdentity::text(edited));
    EXPECT_EQ(card.currentID(), edited);
    EXPECT_EQ(DrawerTesting::shownDraft(card).quality, 56);
}

TEST_F(OutputSettingsCard, WhileRunningOrWithoutItsGroupTheCardKeepsTheEditForLater)
{
    HeldWork held;
    holdRuns(held);
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(queue().phase().isRunning());
    editQuality(42);
    card.commitPending();
    EXPECT_EQ(card.currentID(), web) << "the queue keeps its targets during a run";
    EXPECT_EQ(targets(), QList<QUuid>{web});
    EXPECT_EQ(DrawerTesting::shownDraft(card).quality, 42);
    held.open();
    ASSERT_TRUE(finishRun());
    EXPECT_TRUE(isAdHoc(editAndCommit(43)));

    // The group gone: a commit stops with the edit in the draft.
    queue().clear();
    editQuality(44);
    card.commitPending();
    EXPECT_FALSE(card.hasPending());
    EXPECT_EQ(DrawerTesting::shownDraft(card).quality, 44);
}

// A write the store's file refuses is said on the card; the edit stays on the target and in the
// draft, the saved presets stay as they are on disk, and the same step succeeds once writes work.
TEST_F(OutputSettingsCard, AnUpdateOrNewPresetTheStoreCannotWriteIsSaidAndTheEditKept)
{
    const QUuid edited = editAndCommit(55);
    const qsizetype count = store().presets().size();
    ASSERT_NO_FATAL_FAILURE(setWritesRefused(true));

    card.updatePreset();
    EXPECT_EQ(card.storeFailure(), localized("editor.output.update_failed %@", QStringLiteral("Web")));
    EXPECT_EQ(card.currentID(), edited);
    EXPECT_TRUE(card.isEditedTarget());
    EXPECT_EQ(targets(), QList<QUuid>{edited});
    EXPECT_EQ(DrawerTesting::shownDraft(card).recipe(), jpeg(55));
    EXPECT_EQ(store().preset(web)->recipe(), jpeg(80)) << "the saved preset shows what its file holds";

    card.beginSaveAs();
    card.setPresetName(QStringLiteral("Tiny"));
    card.saveAsPreset();
    EXPECT_EQ(card.storeFailure(), localized("editor.output.save_failed"));
    EXPECT_TRUE(card.isNamingPreset()) << "the name stays for another try";
    EXPECT_EQ(card.presetName(), QStringLiteral("Tiny"));
    EXPECT_EQ(store().presets().size(), count);
    EXPECT_EQ(targets(), QList<QUuid>{edited});
    EXPECT_EQ(storedList(), shownList()) << "a new start finds what the window showed";

    ASSERT_NO_FATAL_FAILURE(setWritesRefused(false));
    card.saveAsPreset();
    EXPECT_TRUE(card.storeFailure().isEmpty());
    ASSERT_EQ(store().presets().size(), count + 1);
    EXPECT_EQ(store().presets().last()->name(), QStringLiteral("Tiny"));
    EXPECT_EQ(card.currentID(), store().presets().last()->id());
    EXPECT_EQ(storedList(), shownList());
}
