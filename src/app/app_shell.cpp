#include "app/app_shell.h"

#include "app/app_preferences.h"
#include "app/appearance.h"
#include "app/dock_tile.h"
#include "app/localized_root.h"
#include "app/main_window_controller.h"
#include "app/menu_commands.h"
#include "app/run_finished_notification.h"
#include "drawer/compositing.h"
#include "drawer/drawer_kit.h"
#include "drawer/result_card_presenter.h"
#include "kit/app_config.h"
#include "kit/window_placement.h"
#include "mainwindow/main_router.h"
#include "mainwindow/main_window_kit.h"
#include "platform/bundle_info.h"
#include "platform/desktop_notifications.h"
#include "platform/file_manager.h"
#include "platform/file_name.h"
#include "platform/localization.h"
#include "platform/user_defaults.h"
#include "presets/presets_window_model.h"
#include "presets/views/presets_views.h"
#include "presets/views/presets_window_presenter.h"
#include "queue/dock_progress.h"
#include "queue/queue_model.h"
#include "settings/onboarding_window_presenter.h"
#include "settings/settings_kit.h"
#include "settings/settings_window_presenter.h"
#include "ui/first_frame.h"
#include "ui/palette.h"
#include "ui/thumbnails.h"
#include "ui/typography.h"
#include "settings/review_prompt_coordinator.h"
#include "ui/ui_kit.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTimer>
#include <QWindow>

namespace Tamble {
namespace {

// Qt Quick's switches that leave a window's depth and stencil buffers out.
constexpr const char *kFlatSurfaceSwitches[] = {"QSG_NO_DEPTH_BUFFER", "QSG_NO_STENCIL_BUFFER"};

// The switches set by the program, to be taken back once the first window is made; set while the
// program has one thread (see AppShell::prepareEnvironment).
QList<const char *> &ownFlatSwitches()
{
    static QList<const char *> set;
    return set;
}

QUrl mainWindowFile()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Tamble/App/Main.qml"));
}

} // namespace

void AppStartup::initialise(UserDefaults &defaults,
                            const std::function<void(const LarkmoorKit::AppConfig &)> &bootstrap)
{
    // The interface language is the program's own setting, never a platform default.
    defaults.remove(QStringLiteral("AppleLanguages"));
    const QString stored = defaults.stringValue(QString::fromLatin1(AppPreferences::kLanguageKey))
                               .value_or(QStringLiteral("system"));
    const QString code = resolveUILanguage(stored);
    installUILanguage(code);
    // Numbers and dates in the windows follow the chosen language, not the system's.
    QLocale::setDefault(QLocale(code));
    if (bootstrap)
        bootstrap(LarkmoorKit::AppConfig::make(QStringLiteral("tamble"), QString::fromLatin1(kSupportEmail)));
}

AppShell::AppShell(QueueModel &queue, UserDefaults &defaults, AppServices services, const QDBusConnection &bus,
                   QObject *parent)
    : QObject(parent)
    , m_queue(&queue)
    , m_defaults(&defaults)
    , m_notifications(std::make_unique<DesktopNotifications>(bus))
{
    DesktopNotifications *center = m_notifications.get();
    if (!services.registerNotificationCategory)
        services.registerNotificationCategory = [center] { RunFinishedNotification::registerCategory(*center); };
    if (!services.clearNotificationCategories)
        services.clearNotificationCategories = [center] { center->setCategories({}); };
    if (!services.presentOnboarding)
        services.presentOnboarding = [] { OnboardingWindowPresenter::shared().present(); };
    if (!services.onboardingShown)
        services.onboardingShown = [] { return OnboardingWindowPresenter::shared().window() != nullptr; };
    if (!services.closeOnboarding)
        services.closeOnboarding = [] { OnboardingWindowPresenter::shared().close(); };
    if (!services.confirmStopRun) {
        services.confirmStopRun = [this](std::function<void(bool)> answer) {
            m_quitAnswer = std::move(answer);
            if (QWindow *window = mainWindow())
                window->requestActivate();
            Q_EMIT quitConfirmationChanged();
        };
    }
    m_delegate = std::make_unique<AppDelegate>(queue, defaults, std::move(services));
    m_menu = std::make_unique<AppMenuCommands>(queue, MainRouter::shared());
    m_mainWindow = std::make_unique<MainWindowController>(queue, MainRouter::shared(), defaults);
    m_dockTile = std::make_unique<DockTile>(DockProgress::shared(),
                                            LauncherEntry(bus, BundleInfo::bundleIdentifier()));

    connect(m_delegate.get(), &AppDelegate::quitRequested, this, &AppShell::quit);
    // A window whose X window went from outside comes back with what it showed (a question the
    // program waits on among it).
    Compositing::keepWindowsDestroyedFromOutside();
    // A run that ends while the quit question is open leaves nothing to stop: the question goes, as if
    // closed, and the program stays; a quit asked for now ends it at once.
    connect(m_queue, &QueueModel::phaseChanged, this, [this] {
        if (m_quitAnswer && !m_queue->phase().isRunning())
            answerQuitConfirmation(false);
    });
    // Finishing onboarding opens the interface; closing its window unfinished ends the program.
    connect(&OnboardingWindowPresenter::shared(), &OnboardingWindowPresenter::completed, m_delegate.get(),
            &AppDelegate::finishOnboarding);
    connect(&OnboardingWindowPresenter::shared(), &OnboardingWindowPresenter::quitRequested, this, &AppShell::quit);
    connect(m_delegate.get(), &AppDelegate::terminateReplied, this, [this](bool terminate) {
        if (terminate)
            Q_EMIT quit();
    });
    // A quit held by the presets window (its unsaved-changes question, a save on its way to the
    // file) goes on once the window lets it; Keep Editing there, or a save the file refused, drops it.
    connect(&PresetsWindowPresenter::shared(), &PresetsWindowPresenter::quitAnswered, this, [this](bool proceed) {
        if (proceed)
            m_delegate->requestQuit();
    });
    // A quit that waits for a preset save is said in the main window, brought forward for it.
    connect(&PresetsWindowPresenter::shared(), &PresetsWindowPresenter::quitWaitChanged, this, [this] {
        if (QWindow *window = mainWindow(); window && PresetsWindowPresenter::shared().quitWaitsForSaves())
            window->requestActivate();
    });
    connect(m_notifications.get(), &DesktopNotifications::responded, this,
            [this](const QString &action, const QString &, const QVariantMap &userInfo) {
                if (QGuiApplication::instance())
                    m_delegate->notificationResponse(action, RunFinishedNotification::announcedOutputs(userInfo));
            });
    // The shared controls draw in the applied appearance; a cleared queue lets its thumbnails go.
    Palette::shared().setDark(AppearanceApplier::shared().isDark());
    connect(&AppearanceApplier::shared(), &AppearanceApplier::applied, this,
            [] { Palette::shared().setDark(AppearanceApplier::shared().isDark()); });
    connect(m_queue, &QueueModel::cleared, this, [] { ThumbnailCache::clear(); });
    // Without a file manager that selects files, at least the folder of the first one opens.
    const auto openFolder = [](const QUrl &folder) { QDesktopServices::openUrl(folder); };
    connect(m_queue, &QueueModel::revealRequested, this,
            [bus, openFolder](const QList<QUrl> &files) { FileManager::showItems(bus, files, openFolder); });
    // A run that finished out of sight is announced by the result card, and by the desktop
    // notification when the card cannot be seen.
    ResultCardPresenter &card = ResultCardPresenter::shared();
    card.setQueue(m_queue);
    card.isReady = [] { return AppDelegate::isReady(); };
    card.prepareEngine = [](QQmlEngine &engine) {
        DrawerKit::install(engine);
        LocalizedRoot::shared().addEngine(&engine);
    };
    connect(m_queue, &QueueModel::resultCardRequested, this, [this](const RunReport &report, const QString &name) {
        if (m_delegate->appUIInstalled())
            ResultCardPresenter::shared().present(report, name);
    });
    connect(m_queue, &QueueModel::workingCardRequested, this, [this](int files, const QString &duration) {
        if (m_delegate->appUIInstalled())
            ResultCardPresenter::shared().beginWorking(files, duration.isEmpty() ? std::nullopt : std::optional(duration));
    });
    connect(m_queue, &QueueModel::workingProgress, &card, &ResultCardPresenter::updateWorking);
    // A card announcing the run would otherwise go on saying it converts, its Cancel doing nothing.
    connect(m_queue, &QueueModel::resultShownInWindow, &card, &ResultCardPresenter::endWorking);
    // The card is built while a run goes on, once the run's start has been drawn, so that its end
    // only fills the card in; a card the window made unneeded goes with the run.
    connect(m_queue, &QueueModel::phaseChanged, this, [this] {
        const bool running = m_queue->phase().isRunning();
        if (std::exchange(m_wasRunning, running) || !running || !m_delegate->appUIInstalled())
            return;
        QTimer::singleShot(0, this, [this] {
            if (m_queue->phase().isRunning() && m_delegate->appUIInstalled())
                ResultCardPresenter::shared().prepare();
        });
    });
    connect(m_queue, &QueueModel::resultShownInWindow, &card, &ResultCardPresenter::dropUnshown);
    connect(&card, &ResultCardPresenter::revealRequested, this,
            [bus, openFolder](const QList<QUrl> &files) { FileManager::showItems(bus, files, openFolder); });
    connect(&card, &ResultCardPresenter::openRequested, this, [](const QUrl &file) {
        QDesktopServices::openUrl(file.isLocalFile() ? FileName::outsideURL(file.toLocalFile()) : file);
    });
    RunFinishedNotification::announceUnseenResults(card, *m_notifications, AppPreferences::shared());
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive)
                return;
            m_delegate->didBecomeActive();
            // Outputs may have been taken back or deleted while the user was elsewhere.
            m_queue->recheckFreshness();
        });
    }
}

AppShell::~AppShell()
{
    // These windows live in this engine and go before it.
    PresetsWindowPresenter::shared().setEngine(nullptr);
    ResultCardPresenter::shared().setEngine(nullptr);
    OnboardingWindowPresenter::shared().release();
    SettingsWindowPresenter::shared().release();
    m_queue->setCollectsViewGarbage({});
    delete m_mainRoot.data();
    m_engine.reset();
}

// The windows are flat layers drawn in order: nothing in them is placed by depth, and no clip is
// turned, so no clip needs a stencil. Left to its defaults, Qt Quick gives every window a depth
// and a stencil buffer of the window's size all the same, which a software renderer keeps in
// memory, 4 MB for a full-screen main window. Qt reads the switches once, when the first window is
// made; switches a user set are left as they are.
void AppShell::prepareEnvironment()
{
    static bool prepared = false;
    if (std::exchange(prepared, true))
        return;
    for (const char *name : kFlatSurfaceSwitches) {
        if (!qEnvironmentVariableIsSet(name)) {
            qputenv(name, "1");
            ownFlatSwitches().append(name);
        }
    }
}

AppShell::EngineAhead AppShell::loadAhead()
{
    EngineAhead ahead;
    // A plain engine: the application engine looks for a "+selector" variant of every file, import
    // and image it resolves, through every resource the program carries (no file of the program's or
    // of the Qt Quick modules it imports has such variants), and installs Qt's own translations, which
    // the program installs itself for the language the user chose.
    ahead.engine = std::make_unique<QQmlEngine>();
    UiKit::install(*ahead.engine);
    MainWindowKit::install(*ahead.engine);
    DrawerKit::install(*ahead.engine);
    SettingsKit::install(*ahead.engine);
    PresetsViews::install(*ahead.engine);
    ahead.mainWindow = std::make_unique<QQmlComponent>(ahead.engine.get(), mainWindowFile(), QQmlComponent::Asynchronous);
    return ahead;
}

bool AppShell::launch(const QList<QUrl> &openedFiles, EngineAhead ahead)
{
    // Text is set by the system's glyph rasterizer, as the desktop's other programs set theirs, not
    // as distance fields, which are for text that is scaled or turned (ours never is). A software
    // renderer builds its shaders for every start: distance-field text took one more set of them
    // and its glyph caches, some 8 % of the time to the first frame. Read by each text item when it
    // is made, so before the first window.
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
    prepareEnvironment();
    if (!ahead.engine)
        ahead = loadAhead();
    m_engine = std::move(ahead.engine);
    PresetsWindowPresenter::shared().setEngine(m_engine.get());
    // The result card is built from the types the main window has compiled already: in an engine of
    // its own, the first card of a session compiled them all again when a run ended.
    ResultCardPresenter::shared().setEngine(m_engine.get());
    PresetsWindowPresenter::shared().setReadiness([] { return AppDelegate::isReady(); });
    LocalizedRoot::shared().addEngine(m_engine.get());
    // The review prompt is made in the program's engine, so a language switch reaches it.
    ReviewPromptWindowController::shared().setEngine(m_engine.get());
    OnboardingWindowPresenter::shared().setContext({m_engine.get(), &AppPreferences::shared(), m_defaults});
    SettingsWindowPresenter::shared().setContext({m_engine.get(), &AppPreferences::shared(), [] { return AppDelegate::isReady(); }});
    QQmlContext *context = m_engine->rootContext();
    context->setContextProperty(QStringLiteral("shell"), this);
    context->setContextProperty(QStringLiteral("presetsWindowPresenter"), &PresetsWindowPresenter::shared());
    context->setContextProperty(QStringLiteral("appDelegate"), m_delegate.get());
    context->setContextProperty(QStringLiteral("menuCommands"), m_menu.get());
    context->setContextProperty(QStringLiteral("queueModel"), m_queue);
    // What a run's rows and cards leave the script engine is collected before the allocator is
    // trimmed after the run and after a clear; left to itself the engine collects only when it
    // next needs memory.
    m_queue->setCollectsViewGarbage([engine = QPointer<QQmlEngine>(m_engine.get())] {
        if (engine)
            engine->collectGarbage();
    });
    context->setContextProperty(QStringLiteral("uiState"), &AppUIState::shared());
    context->setContextProperty(QStringLiteral("localizedRoot"), &LocalizedRoot::shared());
    context->setContextProperty(QStringLiteral("mainWindowController"), m_mainWindow.get());
    context->setContextProperty(QStringLiteral("textEditingWatch"), &TextEditingWatch::shared());
    // While the main window's files finish loading on the engine's thread, the faces its first
    // screen draws with load here.
    Typography::loadFirstScreenFaces();
    {
        // Made for the file loading ahead, the component finds that load and waits for what is left of
        // it on the loading thread.
        QQmlComponent component(m_engine.get(), mainWindowFile());
        ahead.mainWindow.reset();
        m_mainRoot = component.create();
        if (component.isError()) {
            for (const QQmlError &error : component.errors())
                qWarning().noquote() << error.toString();
        }
    }
    // Taken back once the first window has been made: the programs the user opens from here (a
    // file manager, a viewer) choose their own buffers.
    // Taking a variable out moves no table: it is safe with threads running.
    for (const char *name : std::exchange(ownFlatSwitches(), {}))
        qunsetenv(name);
    QWindow *window = mainWindow();
    if (!window)
        return false;
    FirstFrame::watch(qobject_cast<QQuickWindow *>(window));
    // The window's first screen is drawn without the control style; the style (and with it the palette
    // its tool tips and menus take) loads once the window is on screen, on the engine's loading
    // thread, with the items of the menus, before anyone can hover a button or open a menu.
    // Bound to the window's own first frame, not to the start's fallback: on a loaded machine that
    // fallback comes first, and the style would load before the frame it is kept out of.
    QObject::connect(
        qobject_cast<QQuickWindow *>(window), &QQuickWindow::frameSwapped, m_engine.get(),
        [engine = m_engine.get()] {
            new QQmlComponent(engine, QUrl(QStringLiteral("qrc:/qt/qml/Tamble/App/ShortcutMenuItem.qml")),
                              QQmlComponent::Asynchronous, engine);
        },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));

    // The frame is kept under the window's autosave name across launches.
    LarkmoorKit::WindowPlacement::restoreFrame(window, QStringLiteral("TambleMain.v2"), QSize(1380, 810));
    // Compact with an empty queue, at the remembered work size with work.
    m_mainWindow->adoptWindow(window);
    m_delegate->willFinishLaunching(!openedFiles.isEmpty());
    m_delegate->didFinishLaunching();
    m_delegate->adoptMainWindow(window);
    m_delegate->setMainWindowOpener([this] {
        if (QWindow *main = mainWindow())
            main->show();
    });
    m_delegate->openURLs(openedFiles);
    return true;
}

QWindow *AppShell::mainWindow() const
{
    return qobject_cast<QWindow *>(m_mainRoot.data());
}

void AppShell::answerQuitConfirmation(bool stop)
{
    auto answer = std::exchange(m_quitAnswer, {});
    Q_EMIT quitConfirmationChanged();
    if (answer)
        answer(stop);
}

void AppShell::mainWindowClosed()
{
    // Linux has no dock icon to bring a hidden program back: closing the window while nothing runs
    // ends the program; while a batch runs or packs, the program asks first.
    requestQuit();
}

void AppShell::requestQuit()
{
    if (PresetsWindowPresenter::shared().askToQuit())
        m_delegate->requestQuit();
}

} // namespace Tamble
