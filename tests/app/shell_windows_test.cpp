#include "app/app_shell.h"
#include "app/appearance.h"
#include "app/menu_commands.h"
#include "app_test_support.h"
#include "drawer/result_card_presenter.h"
#include "presets/presets_window_model.h"
#include "presets/views/presets_window_presenter.h"
#include "queue/window_requests.h"
#include "settings/onboarding_window_presenter.h"
#include "settings/settings_window_presenter.h"
#include "store/persistence_controller.h"
#include "ui/palette.h"
#include "ui/thumbnails.h"
#include "support/test_support.h"

#include <QGuiApplication>
#include <QMetaEnum>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickGraphicsConfiguration>
#include <QQuickItem>
#include <QPointer>
#include <QQuickWindow>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

using namespace Tamble;
using namespace Tamble::AppTesting;

namespace {

class ShellWindows : public ShellFixture
{
protected:
    void TearDown() override
    {
        m_shell.reset();
        ShellFixture::TearDown();
    }

    AppShell &launch()
    {
        // A finished run would otherwise open the desktop's file manager.
        defaults().set(QStringLiteral("tamble.revealAfterConvert"), false);
        m_shell = std::make_unique<AppShell>(queue(), defaults(), recordersWithoutWindows(),
                                             QDBusConnection(QStringLiteral("no-bus")));
        m_shell->delegate().maintenanceDelay = std::chrono::milliseconds(0);
        EXPECT_TRUE(m_shell->launch({}));
        return *m_shell;
    }

    // The window shown, one photo queued and its run held at its start by `held`.
    AppShell &launchIntoAHeldRun(QueueTesting::HeldWork &held)
    {
        setOnboardingCompleted(true);
        AppShell &shell = launch();
        EXPECT_TRUE(Testing::waitUntil([&] { return shell.mainWindow()->isVisible(); }));
        holdRuns(held);
        queue().intake({url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg")))});
        EXPECT_TRUE(settle());
        queue().startRun(QUuid::createUuid());
        return shell;
    }

    // The main window shown, then the settings and presets windows opened from its menu; empty
    // when they did not all appear.
    QList<QWindow *> openTheMainSettingsAndPresetsWindows()
    {
        setOnboardingCompleted(true);
        AppShell &shell = launch();
        if (!Testing::waitUntil([&] { return shell.mainWindow()->isVisible(); }))
            return {};
        QMetaObject::invokeMethod(find("menu.settings"), "trigger");
        QMetaObject::invokeMethod(find("menu.presets"), "trigger");
        if (!Testing::waitUntil([] {
                return SettingsWindowPresenter::shared().window() && PresetsWindowPresenter::shared().window()
                    && PresetsWindowPresenter::shared().window()->isVisible();
            }))
            return {};
        return {shell.mainWindow(), SettingsWindowPresenter::shared().window(), PresetsWindowPresenter::shared().window()};
    }

    // The recorders, with the shell's own onboarding window and quit confirmation.
    AppServices recordersWithoutWindows()
    {
        AppServices services = recorders();
        services.presentOnboarding = {};
        services.onboardingShown = {};
        services.closeOnboarding = {};
        services.confirmStopRun = {};
        return services;
    }

    QObject *find(const char *name) const
    {
        QWindow *main = m_shell->mainWindow();
        return main ? main->findChild<QObject *>(QString::fromLatin1(name)) : nullptr;
    }

    std::unique_ptr<AppShell> m_shell;
};

} // namespace

TEST_F(ShellWindows, BeforeOnboardingItsWindowShowsAndFinishingItOpensTheMainWindow)
{
    setOnboardingCompleted(false);
    AppShell &shell = launch();
    ASSERT_TRUE(Testing::waitUntil([&] { return OnboardingWindowPresenter::shared().window() && OnboardingWindowPresenter::shared().window()->isVisible(); }));
    EXPECT_FALSE(shell.mainWindow()->isVisible());
    QSignalSpy quits(&shell, &AppShell::quit);

    OnboardingWindowPresenter::shared().finish();
    ASSERT_TRUE(Testing::waitUntil([&] { return shell.mainWindow()->isVisible(); }));
    EXPECT_EQ(OnboardingWindowPresenter::shared().window(), nullptr);
    EXPECT_TRUE(AppDelegate::isReady());
    ASSERT_TRUE(Testing::waitUntil([&] { return shell.delegate().appUIInstalled(); }));
    EXPECT_TRUE(quits.isEmpty());
}

TEST_F(ShellWindows, ClosingTheOnboardingWindowUnfinishedQuits)
{
    setOnboardingCompleted(false);
    AppShell &shell = launch();
    ASSERT_TRUE(Testing::waitUntil([&] { return OnboardingWindowPresenter::shared().window() && OnboardingWindowPresenter::shared().window()->isVisible(); }));
    QSignalSpy quits(&shell, &AppShell::quit);
    OnboardingWindowPresenter::shared().window()->close();
    ASSERT_TRUE(Testing::waitUntil([&] { return !quits.isEmpty(); }));
    EXPECT_FALSE(AppDelegate::isReady());
}

TEST_F(ShellWindows, TheSettingsCommandOpensOneSettingsWindowAndAboutSwitchesIt)
{
    setOnboardingCompleted(true);
    AppShell &shell = launch();
    ASSERT_TRUE(Testing::waitUntil([&] { return shell.mainWindow()->isVisible(); }));
    QObject *settings = find("menu.settings");
    QObject *about = find("menu.about");
    ASSERT_TRUE(settings && about);
    EXPECT_TRUE(settings->property("enabled").toBool());
    EXPECT_TRUE(about->property("enabled").toBool());

    QMetaObject::invokeMethod(settings, "trigger");
    QWindow *window = SettingsWindowPresenter::shared().window();
    ASSERT_TRUE(window);
    QMetaObject::invokeMethod(settings, "trigger");
    EXPECT_EQ(SettingsWindowPresenter::shared().window(), window);
    qsizetype open = 0;
    for (QWindow *top : QGuiApplication::topLevelWindows())
        open += top->objectName() == QLatin1StringView("settings") ? 1 : 0;
    EXPECT_EQ(open, 1);
    // The section the window shows is the one its router holds.
    const auto shownSection = [&] { return window->property("router").value<QObject *>()->property("section").toString(); };
    EXPECT_EQ(shownSection(), QStringLiteral("general"));
    QMetaObject::invokeMethod(about, "trigger");
    EXPECT_EQ(SettingsWindowPresenter::shared().window(), window);
    EXPECT_EQ(shownSection(), QStringLiteral("about"));
}

TEST_F(ShellWindows, EveryWindowSetsItsTextWithTheSystemsGlyphRasterizer)
{
    // Glyphs drawn as the system draws them, not as distance fields: the program's text is never
    // scaled or turned, and building the distance-field shaders and glyph caches was a tenth of
    // the start with a software renderer.
    const QList<QWindow *> windows = openTheMainSettingsAndPresetsWindows();
    ASSERT_EQ(windows.size(), 3);

    // Text, Label, TextField and TextEdit items, each with its render type's name.
    const auto renderTypes = [](QWindow *window) {
        QList<QByteArray> types;
        for (QObject *object : window->findChildren<QObject *>()) {
            const QMetaObject *meta = object->metaObject();
            const int index = meta->indexOfProperty("renderType");
            if (index < 0 || !meta->property(index).isEnumType())
                continue;
            const QMetaProperty property = meta->property(index);
            types.append(property.enumerator().valueToKey(property.read(object).toInt()));
        }
        return types;
    };
    for (QWindow *window : windows) {
        SCOPED_TRACE(window->objectName().toStdString());
        const QList<QByteArray> types = renderTypes(window);
        EXPECT_GT(types.size(), 3);
        EXPECT_EQ(types.count("NativeRendering"), types.size());
    }
}

TEST_F(ShellWindows, EveryWindowDrawsWithoutDepthOrStencilBuffers)
{
    // Qt reads the switches once per process, when its first window is made: another test may have
    // made one first.
    if (!Testing::inProcessOfItsOwn()) {
        EXPECT_TRUE(Testing::passesInProcessOfItsOwn());
        return;
    }
    // A depth and a stencil buffer of the window's size each, kept in memory by a software
    // renderer, for flat layers drawn in order: the windows have neither, and their renderers do
    // not test depth against a buffer they lack (which would draw the layers out of order).
    // The settings and presets windows are made after the switches were taken back, and draw the
    // same way.
    const QList<QWindow *> windows = openTheMainSettingsAndPresetsWindows();
    ASSERT_EQ(windows.size(), 3);
    // Set for the program's own windows only: programs it opens choose their own buffers.
    EXPECT_FALSE(qEnvironmentVariableIsSet("QSG_NO_DEPTH_BUFFER"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("QSG_NO_STENCIL_BUFFER"));
    for (QWindow *window : windows) {
        SCOPED_TRACE(window->objectName().toStdString());
        // Qt takes the surface's buffers and its renderer's use of depth from the same switches,
        // read once; the surface's are applied only on a platform with GL windows (not offscreen).
        auto *quick = qobject_cast<QQuickWindow *>(window);
        ASSERT_TRUE(quick);
        EXPECT_FALSE(quick->graphicsConfiguration().isDepthBufferEnabledFor2D());
    }
}

TEST_F(ShellWindows, TheSharedControlsFollowTheAppearanceAndTheQueueClearsTheirThumbnails)
{
    setOnboardingCompleted(true);
    launch();
    AppearanceApplier::shared().apply(AppearanceMode::dark);
    EXPECT_TRUE(Palette::shared().dark());
    AppearanceApplier::shared().apply(AppearanceMode::light);
    EXPECT_FALSE(Palette::shared().dark());

    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/nowhere/photo.jpg"));
    ThumbnailCache::store(QImage(4, 4, QImage::Format_RGB32), url);
    queue().clear();
    EXPECT_FALSE(ThumbnailCache::image(url).has_value());
}

TEST_F(ShellWindows, ThePresetsCommandOpensTheOnePresetsWindow)
{
    setOnboardingCompleted(true);
    AppShell &shell = launch();
    ASSERT_TRUE(Testing::waitUntil([&] { return shell.mainWindow()->isVisible(); }));
    QObject *command = find("menu.presets");
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->property("enabled").toBool());

    const auto presetsWindows = [] {
        int count = 0;
        for (QWindow *window : QGuiApplication::topLevelWindows())
            count += window->objectName() == QLatin1StringView("presets") && window->isVisible();
        return count;
    };
    QMetaObject::invokeMethod(command, "trigger");
    PresetsWindowPresenter &presenter = PresetsWindowPresenter::shared();
    ASSERT_TRUE(Testing::waitUntil([&] { return presenter.window() && presenter.window()->isVisible(); }));
    QWindow *window = presenter.window();
    QMetaObject::invokeMethod(command, "trigger");
    Testing::processEvents();
    EXPECT_EQ(presenter.window(), window);
    EXPECT_EQ(presetsWindows(), 1);

    // The interface's tear-down closes it without asking.
    presenter.model().editDraft([](Draft &draft) { draft.name += QStringLiteral(" edited"); });
    presenter.close();
    Testing::processEvents();
    EXPECT_FALSE(presenter.window());
    EXPECT_EQ(presetsWindows(), 0);
}

TEST_F(ShellWindows, QuittingWithUnsavedPresetEditsAsksThePresetsWindowFirst)
{
    setOnboardingCompleted(true);
    AppShell &shell = launch();
    ASSERT_TRUE(Testing::waitUntil([&] { return shell.mainWindow()->isVisible(); }));
    PresetsWindowPresenter &presets = PresetsWindowPresenter::shared();
    const auto editAPreset = [&] {
        presets.show();
        presets.model().openFirstPresetIfIdle();
        presets.model().editDraft([](Draft &draft) { draft.name += QStringLiteral(" edited"); });
        return presets.window() && presets.model().hasUnsavedChanges();
    };
    ASSERT_TRUE(editAPreset());
    QSignalSpy quits(&shell, &AppShell::quit);

    // Cancel in the alert: the program, the window and the edits stay; closing the window later
    // is no quit.
    shell.requestQuit();
    EXPECT_TRUE(presets.model().hasPending());
    Testing::processEvents();
    EXPECT_TRUE(quits.isEmpty());
    presets.answerUnsaved(QStringLiteral("cancel"));
    Testing::processEvents();
    EXPECT_TRUE(presets.window());
    EXPECT_TRUE(presets.model().hasUnsavedChanges());
    presets.close();
    Testing::processEvents();
    EXPECT_TRUE(quits.isEmpty());

    // Don't Save: the window closes, then the program quits.
    ASSERT_TRUE(editAPreset());
    shell.mainWindowClosed();
    EXPECT_TRUE(quits.isEmpty());
    presets.answerUnsaved(QStringLiteral("discard"));
    ASSERT_TRUE(Testing::waitUntil([&] { return !quits.isEmpty(); }));
    EXPECT_FALSE(presets.window());

    // Without unsaved edits the open window does not hold the quit.
    presets.show();
    ASSERT_TRUE(presets.window());
    quits.clear();
    shell.requestQuit();
    ASSERT_TRUE(Testing::waitUntil([&] { return !quits.isEmpty(); }));
}

// Save in the quit's question, or a Save still on its way to the file: the quit waits for the file
// and follows once the edit is in it; a file that refuses the edit keeps the program, the window and
// the edit, and the window says why.
TEST_F(ShellWindows, QuittingWaitsForPresetSavesAndEndsOnceTheFileHasThem)
{
    setOnboardingCompleted(true);
    AppShell &shell = launch();
    ASSERT_TRUE(Testing::waitUntil([&] { return shell.mainWindow()->isVisible(); }));
    PresetsWindowPresenter &presets = PresetsWindowPresenter::shared();
    PresetsWindowModel &model = presets.model();
    const auto edit = [&](const QString &suffix) {
        presets.show();
        model.openFirstPresetIfIdle();
        model.editDraft([&](Draft &draft) { draft.name += suffix; });
        return presets.window() && model.hasUnsavedChanges();
    };
    // Another connection to the store's file: it holds the write lock, or makes writes fail.
    const QString holder = QStringLiteral("test.holder");
    const auto onFile = [&](const QStringList &statements) {
        QSqlDatabase db = QSqlDatabase::contains(holder) ? QSqlDatabase::database(holder)
                                                         : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holder);
        db.setDatabaseName(PersistenceController::defaultStoreLocation());
        ASSERT_TRUE(db.isOpen() || db.open());
        for (const QString &statement : statements)
            ASSERT_TRUE(QSqlQuery(db).exec(statement)) << statement.toStdString();
    };
    const auto storedNames = [&] {
        QStringList names;
        QSqlQuery query(QSqlDatabase::database(holder));
        query.exec(QStringLiteral("SELECT name FROM Preset"));
        while (query.next())
            names << query.value(0).toString();
        return names;
    };
    QSignalSpy quits(&shell, &AppShell::quit);

    // The file refuses the save: nothing ends, the edits stay unsaved with the reason.
    ASSERT_TRUE(edit(QStringLiteral(" refused")));
    ASSERT_NO_FATAL_FAILURE(onFile({QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Preset BEGIN SELECT "
                                                   "RAISE(ABORT, 'disk full'); END")}));
    shell.requestQuit();
    ASSERT_TRUE(model.hasPending());
    presets.answerUnsaved(QStringLiteral("save"));
    ASSERT_TRUE(Testing::waitUntil([&] { return !model.isSaving(); }));
    Testing::processEvents();
    EXPECT_TRUE(quits.isEmpty());
    EXPECT_TRUE(presets.window());
    EXPECT_TRUE(model.hasUnsavedChanges());
    EXPECT_FALSE(model.saveFailure().isEmpty());
    ASSERT_NO_FATAL_FAILURE(onFile({QStringLiteral("DROP TRIGGER refuse")}));

    // Save while the file is held by another writer: the quit waits for the write, then ends.
    const QString saved = model.editor()->draft.name;
    ASSERT_NO_FATAL_FAILURE(onFile({QStringLiteral("BEGIN IMMEDIATE")}));
    shell.requestQuit();
    ASSERT_TRUE(model.hasPending());
    presets.answerUnsaved(QStringLiteral("save"));
    ASSERT_TRUE(model.isSaving());
    Testing::processEvents();
    EXPECT_TRUE(quits.isEmpty()) << "not before the file has the edit";
    ASSERT_NO_FATAL_FAILURE(onFile({QStringLiteral("COMMIT")}));
    ASSERT_TRUE(Testing::waitUntil([&] { return !quits.isEmpty(); }));
    EXPECT_FALSE(presets.window());
    EXPECT_TRUE(storedNames().contains(saved));

    // A Save made before the quit and still on its way holds the quit the same way.
    quits.clear();
    ASSERT_TRUE(edit(QStringLiteral(" later")));
    const QString later = model.editor()->draft.name;
    ASSERT_NO_FATAL_FAILURE(onFile({QStringLiteral("BEGIN IMMEDIATE")}));
    ASSERT_TRUE(model.save());
    ASSERT_FALSE(model.hasUnsavedChanges());
    shell.requestQuit();
    Testing::processEvents();
    EXPECT_TRUE(quits.isEmpty()) << "not before the file has the edit";
    ASSERT_NO_FATAL_FAILURE(onFile({QStringLiteral("COMMIT")}));
    ASSERT_TRUE(Testing::waitUntil([&] { return !quits.isEmpty(); }));
    EXPECT_TRUE(storedNames().contains(later));
    QSqlDatabase::database(holder).close();
    QSqlDatabase::removeDatabase(holder);
}

TEST_F(ShellWindows, MenuCommandsFollowTheQueueAndActOnlyWhenReady)
{
    setOnboardingCompleted(true);
    AppShell &shell = launch();
    ASSERT_TRUE(Testing::waitUntil([&] { return shell.mainWindow()->isVisible(); }));
    QObject *clear = find("menu.clear_queue");
    QObject *undo = find("menu.undo");
    ASSERT_TRUE(clear && undo);
    EXPECT_TRUE(find("menu.add_files")->property("enabled").toBool());
    EXPECT_FALSE(clear->property("enabled").toBool()) << "an empty queue";
    EXPECT_FALSE(undo->property("enabled").toBool()) << "nothing to undo";

    QueueTesting::HeldWork held;
    holdRuns(held);
    takeIn({url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg")))});
    EXPECT_TRUE(clear->property("enabled").toBool()) << "enabled as soon as an item is queued";
    ASSERT_TRUE(settle());
    queue().startRun(QUuid::createUuid());
    EXPECT_FALSE(clear->property("enabled").toBool()) << "not during a run";
    EXPECT_FALSE(undo->property("enabled").toBool());
    shellPart<AppMenuCommands>(shell, "menuCommands")->undo();
    EXPECT_TRUE(queue().phase().isRunning()) << "the undo refuses during a run by itself";
    held.open();
    ASSERT_TRUE(finishRun());
    EXPECT_TRUE(undo->property("enabled").toBool()) << "the batch can be undone";
    EXPECT_TRUE(clear->property("enabled").toBool());

    // Not ready: the command does nothing, whatever its state.
    setOnboardingCompleted(false);
    QMetaObject::invokeMethod(undo, "trigger");
    EXPECT_TRUE(queue().latestUndoableBatchID().has_value());
    setOnboardingCompleted(true);

    QSignalSpy presented(&WindowRequests::shared(), &WindowRequests::presentMainWindowRequested);
    QMetaObject::invokeMethod(undo, "trigger");
    EXPECT_FALSE(queue().latestUndoableBatchID().has_value()) << "the batch went back";
    EXPECT_EQ(presented.count(), 1) << "an undo brings the main window forward";
    EXPECT_FALSE(undo->property("enabled").toBool());

    QMetaObject::invokeMethod(clear, "trigger");
    EXPECT_TRUE(queue().items().isEmpty());
    EXPECT_FALSE(clear->property("enabled").toBool());
}

TEST_F(ShellWindows, ClosingTheWindowDuringARunAsksAndContinuingKeepsEverything)
{
    QueueTesting::HeldWork held;
    AppShell &shell = launchIntoAHeldRun(held);
    ASSERT_TRUE(queue().phase().isRunning());
    QSignalSpy quits(&shell, &AppShell::quit);
    shell.mainWindow()->close();
    QObject *dialog = find("quit.running");
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(Testing::waitUntil([&] { return dialog->property("visible").toBool(); }));
    EXPECT_TRUE(shell.mainWindow()->isVisible());
    // Going on is the default answer: the focus starts on it, and it is drawn in the accent.
    EXPECT_EQ(dialog->property("focusButton").value<QObject *>(), find("quit.running.continue"));
    EXPECT_EQ(find("quit.running.continue")->property("fillColor").value<QColor>(), Palette::accentFill().light);

    QMetaObject::invokeMethod(find("quit.running.continue"), "clicked");
    ASSERT_TRUE(Testing::waitUntil([&] { return !dialog->property("visible").toBool(); }));
    EXPECT_EQ(quits.count(), 0);
    EXPECT_TRUE(queue().phase().isRunning());

    shell.mainWindow()->close();
    ASSERT_TRUE(Testing::waitUntil([&] { return dialog->property("visible").toBool(); }));
    QMetaObject::invokeMethod(find("quit.running.stop"), "clicked");
    ASSERT_TRUE(Testing::waitUntil([&] { return quits.count() == 1; }));
    EXPECT_FALSE(queue().phase().isRunning()) << "quits once the stopped run has ended";

    // Idle, closing the window quits at once.
    shell.mainWindow()->close();
    EXPECT_EQ(quits.count(), 2);
}

TEST_F(ShellWindows, TheQuitQuestionGoesAwayWhenTheRunEndsWhileItIsAsked)
{
    QueueTesting::HeldWork held;
    AppShell &shell = launchIntoAHeldRun(held);
    ASSERT_TRUE(queue().phase().isRunning());
    QSignalSpy quits(&shell, &AppShell::quit);
    shell.requestQuit();
    QObject *dialog = find("quit.running");
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(Testing::waitUntil([&] { return dialog->property("visible").toBool(); }));

    // The run ends on its own: the question, which says a conversion is running, no longer holds.
    held.open();
    ASSERT_TRUE(finishRun());
    ASSERT_TRUE(Testing::waitUntil([&] { return !dialog->property("visible").toBool(); }))
        << "the question still says a conversion is running after the run has ended";
    EXPECT_FALSE(shell.quitConfirmationVisible());
    EXPECT_EQ(quits.count(), 0) << "an unanswered question does not quit";
    EXPECT_TRUE(shell.mainWindow()->isVisible());

    // The next quit, with nothing running, quits at once.
    shell.requestQuit();
    EXPECT_EQ(quits.count(), 1);
}

// The first result card of a session used to be compiled, in an engine of its own, at the moment a
// run ended. It is made while the run goes on, from what the main window has compiled already, and
// the end of the run only fills it in.
TEST_F(ShellWindows, TheResultCardIsMadeDuringTheRunFromTheMainWindowsEngine)
{
    QueueTesting::HeldWork held;
    AppShell &shell = launchIntoAHeldRun(held);
    ASSERT_TRUE(queue().phase().isRunning());
    ResultCardPresenter &card = ResultCardPresenter::shared();
    ASSERT_TRUE(Testing::waitUntil([&] { return card.panel() != nullptr; })) << "no card made during the run";
    QPointer<QQuickWindow> made = card.panel();
    EXPECT_FALSE(made->isVisible()) << "made, not shown";
    const QList<QQuickItem *> views = made->contentItem()->childItems();
    ASSERT_EQ(views.size(), 1);
    EXPECT_EQ(qmlEngine(views.first()), qmlEngine(shell.mainWindow()));

    held.open();
    ASSERT_TRUE(finishRun());
    if (isMainWindowKey()) {
        // The window showed the result: the card made for nothing goes with the run.
        EXPECT_TRUE(Testing::waitUntil([&] { return made.isNull(); }));
        EXPECT_EQ(card.panel(), nullptr);
    } else {
        EXPECT_EQ(card.panel(), made.data()) << "the card made during the run shows the result";
        EXPECT_TRUE(Testing::waitUntil([&] { return made && made->isVisible(); }));
        EXPECT_EQ(card.model()->converted(), 1);
    }
    card.dismiss();
}

TEST(TextEditingWatch, FollowsWhetherAFieldAnywhereHasTheFocus)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls
        Window {
            width: 300; height: 120
            Column {
                TextField { objectName: "field" }
                Button { objectName: "button"; focusPolicy: Qt.StrongFocus }
            }
        }
    )", QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    window->show();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    TextEditingWatch &watch = TextEditingWatch::shared();
    auto *field = window->findChild<QQuickItem *>(QStringLiteral("field"));
    auto *button = window->findChild<QQuickItem *>(QStringLiteral("button"));
    ASSERT_TRUE(field && button);

    field->forceActiveFocus();
    ASSERT_TRUE(Testing::waitUntil([&] { return watch.isEditing(); }));
    EXPECT_TRUE(AppMenuCommands::focusTakesText()) << "an undo now belongs to the text";
    button->forceActiveFocus();
    ASSERT_TRUE(Testing::waitUntil([&] { return !watch.isEditing(); }));
    EXPECT_FALSE(AppMenuCommands::focusTakesText());
}
