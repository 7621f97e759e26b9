#include "settings/settings_window_presenter.h"

#include "app/app_preferences.h"
#include "finder-extension/integration_files.h"
#include "kit/app_config.h"
#include "kit/feed_updater.h"
#include "kit/signed_feed.h"
#include "kit/test_http_server.h"
#include "kit/update_checker.h"
#include "pipelines/image/image_library.h"
#include "platform/user_defaults.h"
#include "settings/about_info.h"
#include "settings/permissions_model.h"
#include "settings/settings_kit.h"
#include "shared/app_group.h"
#include "support/test_support.h"
#include "ui/quick_harness.h"
#include "ui/symbol_glyph.h"
#include "permission_monitoring.h"
#include "window_driver.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QTest>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tamble;
using namespace Tamble::SettingsTesting;
using Tamble::Testing::waitUntil;

namespace {

// Takes the links the desktop would open.
class LinkRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

class SettingsWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_defaults = std::make_unique<UserDefaults>(m_folder.filePath(QStringLiteral("defaults.json")));
        m_preferences = std::make_unique<AppPreferences>(*m_defaults);
        SettingsKit::install(m_engine);
        presenter().setContext({&m_engine, m_preferences.get(), [this] { return m_ready; }});
    }
    void TearDown() override
    {
        presenter().release();
        qunsetenv("LMK_UPDATE_PROBE_STUB");
    }

    static SettingsWindowPresenter &presenter() { return SettingsWindowPresenter::shared(); }
    QWindow *window() const { return presenter().window(); }
    QQuickItem *item(const char *name) const { return findItem(window(), QString::fromLatin1(name)); }
    QString paneName() const
    {
        QQuickItem *loader = item("settings.pane");
        QQuickItem *pane = loader ? loader->property("item").value<QQuickItem *>() : nullptr;
        return pane ? pane->objectName() : QString();
    }
    void click(const char *name)
    {
        QQuickItem *target = item(name);
        ASSERT_TRUE(target) << name;
        ASSERT_TRUE(target->isVisible()) << name;
        clickItem(window(), target);
    }
    void open(std::optional<SettingsSection> section = std::nullopt)
    {
        presenter().show(section);
        ASSERT_TRUE(window());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    }

    QTemporaryDir m_folder;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<AppPreferences> m_preferences;
    QQmlEngine m_engine;
    bool m_ready = true;
};

TEST_F(SettingsWindow, NothingOpensBeforeOnboardingIsCompleted)
{
    m_ready = false;
    presenter().show();
    presenter().show(SettingsSection::permissions);
    EXPECT_EQ(window(), nullptr);

    // A refused command leaves nothing behind: the first window once onboarding is done starts on General.
    m_ready = true;
    open();
    EXPECT_EQ(paneName(), QStringLiteral("settings.pane.general"));
}

TEST_F(SettingsWindow, OneWindowWhoseSectionFollowsTheCommands)
{
    open();
    QWindow *first = window();
    EXPECT_EQ(first->title(), QStringLiteral("Settings"));
    EXPECT_EQ(paneName(), QStringLiteral("settings.pane.general")) << "a new window starts on General";

    // About switches the open window; the plain command keeps its pane.
    presenter().show(SettingsSection::about);
    EXPECT_EQ(window(), first);
    EXPECT_EQ(paneName(), QStringLiteral("settings.pane.about"));
    presenter().show(QString());
    EXPECT_EQ(window(), first);
    EXPECT_EQ(paneName(), QStringLiteral("settings.pane.about"));

    // Its size stays within the limits.
    EXPECT_EQ(first->minimumSize(), QSize(532, 371));
    EXPECT_EQ(first->maximumSize(), QSize(1520, 1060));

    // Closed, it is forgotten; a plain opening starts on General again, one for About opens on it.
    first->close();
    ASSERT_TRUE(waitUntil([&] { return window() == nullptr; }));
    open();
    EXPECT_EQ(paneName(), QStringLiteral("settings.pane.general"));
    window()->close();
    ASSERT_TRUE(waitUntil([&] { return window() == nullptr; }));
    open(SettingsSection::about);
    EXPECT_EQ(paneName(), QStringLiteral("settings.pane.about"));
}

TEST_F(SettingsWindow, TheSidebarSwitchesPanesAndThePermissionsPaneMonitorsOnlyWhileShown)
{
    open();
    for (const char *row : {"settings.sidebar.general", "settings.sidebar.permissions", "settings.sidebar.about",
                            "settings.sidebar.tip"})
        EXPECT_TRUE(item(row)) << row;

    click("settings.sidebar.permissions");
    ASSERT_TRUE(waitUntil([&] { return paneName() == QStringLiteral("settings.pane.permissions"); }));
    PermissionsModel &permissions = PermissionsModel::shared();
    EXPECT_TRUE(refreshesOnActivation(permissions));
    // The first refresh has run: every card shows a state.
    for (const char *status : {"settings.permissions.notifications", "settings.permissions.fileAccess",
                               "settings.permissions.finderExtension"})
        EXPECT_TRUE(item(status)) << status;
    EXPECT_NE(permissions.fileAccess(), PermissionGrant::unknown);

    click("settings.sidebar.about");
    ASSERT_TRUE(waitUntil([&] { return paneName() == QStringLiteral("settings.pane.about"); }));
    EXPECT_TRUE(waitUntil([&] { return !refreshesOnActivation(permissions); }));
}

// Allow on the file managers' card turns the menus on as the helper's own install does: the first
// right-click afterwards finds the answer's costly part (which types the image libraries read)
// ready, learnt with every module of the helper's libvips, and opens no image library itself. Off
// again at once, the menus stay off once the helper is done.
TEST_F(SettingsWindow, AllowingTheFileManagerMenusPreparesTheFirstRightClicksAnswer)
{
    // The program readies libvips' environment first thing; programs it starts must not inherit it.
    const bool prefixGiven = qEnvironmentVariableIsSet("VIPSHOME");
    ImageLibrary::prepareEnvironment();
    const auto restorePrefix = qScopeGuard([&] {
        if (!prefixGiven)
            qunsetenv("VIPSHOME");
    });
    // The helper, found on the PATH, notes each run once it has ended.
    QTemporaryDir bin;
    const QString runs = bin.filePath(QStringLiteral("runs"));
    const QString wrapper = bin.filePath(QStringLiteral("tamble-finder-sync"));
    Testing::writeFile(wrapper, QStringLiteral("#!/bin/sh\n\"%1\" \"$@\"\nstatus=$?\necho \"$1 $status\" >>\"%2\"\nexit $status\n")
                           .arg(QStringLiteral(TAMBLE_FINDER_EXECUTABLE), runs)
                           .toUtf8());
    ASSERT_TRUE(QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
    // The program has published its presets.
    const auto container = appGroupContainer();
    ASSERT_TRUE(container);
    ASSERT_TRUE(QDir().mkpath(*container));
    const QString manifest = QDir(*container).filePath(QStringLiteral("presets.json"));
    QFile::remove(manifest);
    ASSERT_TRUE(QFile::copy(QStringLiteral(TAMBLE_FIXTURES_DIR "/finder/presets.json"), manifest));
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString kept = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                             .filePath(QStringLiteral("tamble-finder-sync/image-suffixes"));
    FinderIntegration::uninstall(dataHome);
    QFile::remove(kept);
    const auto turnOff = qScopeGuard([&] { FinderIntegration::uninstall(dataHome); });
    const auto helperRuns = [&] { return Testing::readFile(runs).count('\n'); };

    open(SettingsSection::permissions);
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *allow = item("settings.permissions.finderExtension.action.allow");
        return allow && allow->isVisible();
    }));
    click("settings.permissions.finderExtension.action.allow");
    EXPECT_TRUE(FinderIntegration::isInstalled(dataHome));
    ASSERT_TRUE(waitUntil([&] { return helperRuns() == 1; })) << "the helper was not asked to ready its answer";
    EXPECT_EQ(Testing::readFile(runs), QByteArray("prepare 0\n"));
    const QByteArray prepared = Testing::readFile(kept);
    ASSERT_FALSE(prepared.isEmpty());

    // What the helper learns by itself, in an environment of its own.
    const auto helper = [&](const QStringList &arguments, const QProcessEnvironment &environment) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TAMBLE_FINDER_EXECUTABLE), arguments);
        EXPECT_TRUE(process.waitForFinished(Testing::kStateWaitMs));
        return process.readAllStandardOutput();
    };
    QProcessEnvironment clean = QProcessEnvironment::systemEnvironment();
    clean.remove(QStringLiteral("VIPSHOME"));
    ASSERT_TRUE(QFile::remove(kept));
    helper({QStringLiteral("refresh")}, clean);
    EXPECT_EQ(Testing::readFile(kept), prepared) << "the answer readied for the menus lacks types the helper reads";

    // The first right-click: the plug-in runs the helper, which opens no image library.
    QTemporaryDir traces;
    QProcessEnvironment traced = clean;
    traced.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    traced.insert(QStringLiteral("LD_DEBUG_OUTPUT"), traces.filePath(QStringLiteral("ld")));
    const QString photo = m_folder.filePath(QStringLiteral("photo.jpg"));
    Testing::writeFile(photo, QByteArray("\xff\xd8\xff\xe0", 4));
    const QByteArray answer = helper({QStringLiteral("menu"), QStringLiteral("--if-enabled"), QStringLiteral("--"), photo}, traced);
    EXPECT_TRUE(QJsonDocument::fromJson(answer).object().contains(QStringLiteral("items"))) << answer.constData();
    for (const QString &name : QDir(traces.path()).entryList(QDir::Files)) {
        const QByteArray trace = Testing::readFile(QDir(traces.path()).filePath(name));
        EXPECT_FALSE(trace.contains("file=libvips") || trace.contains("file=libheif")) << "the right-click opened an image library";
    }

    // Removed, and turned on and off again at once: off, also after the helper's run.
    click("settings.permissions.finderExtension.action.remove");
    EXPECT_FALSE(FinderIntegration::isInstalled(dataHome));
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *allow = item("settings.permissions.finderExtension.action.allow");
        return allow && allow->isVisible();
    }));
    const qsizetype before = helperRuns();
    click("settings.permissions.finderExtension.action.allow");
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *remove = item("settings.permissions.finderExtension.action.remove");
        return remove && remove->isVisible();
    }));
    click("settings.permissions.finderExtension.action.remove");
    ASSERT_TRUE(waitUntil([&] { return helperRuns() == before + 1; }));
    EXPECT_FALSE(FinderIntegration::isInstalled(dataHome));
}

TEST_F(SettingsWindow, TheGeneralPaneWritesItsUserDefaults)
{
    open(SettingsSection::general);
    // Each switch writes its key at once.
    const struct
    {
        const char *toggle;
        const char *key;
        bool before;
    } switches[] = {{"settings.general.showWindowToggle", "tamble.showWindowOnDrop", false},
                    {"settings.general.revealToggle", "tamble.revealAfterConvert", true},
                    {"settings.general.notifyToggle", "tamble.notifyWhenFinished", true}};
    for (const auto &s : switches) {
        EXPECT_EQ(item(s.toggle)->property("checked").toBool(), s.before) << s.toggle;
        click(s.toggle);
        EXPECT_EQ(m_defaults->boolValue(QString::fromLatin1(s.key)), std::optional<bool>(!s.before)) << s.key;
        click(s.toggle);
        EXPECT_EQ(m_defaults->boolValue(QString::fromLatin1(s.key)), std::optional<bool>(s.before)) << s.key;
    }

    // The dropdowns write the theme and the language; the switches follow a change from elsewhere.
    QQuickItem *theme = item("settings.general.themePicker");
    QQuickItem *language = item("settings.general.languagePicker");
    ASSERT_TRUE(theme && language);
    EXPECT_EQ(theme->property("selection").toString(), QStringLiteral("auto"));
    // A screen reader names each box by what it sets, then by its choice.
    EXPECT_EQ(Testing::accessibleName(theme), qtTrId("settings.general.theme") + QStringLiteral(", ")
                                                  + qtTrId("settings.appearance.auto"));
    EXPECT_EQ(Testing::accessibleName(language), qtTrId("settings.general.language") + QStringLiteral(", ")
                                                     + qtTrId("settings.language.system"));
    QMetaObject::invokeMethod(theme, "choose", Q_ARG(QVariant, QStringLiteral("dark")));
    EXPECT_EQ(m_defaults->stringValue(QStringLiteral("tamble.appearance")), std::optional<QString>(QStringLiteral("dark")));
    QMetaObject::invokeMethod(language, "choose", Q_ARG(QVariant, QStringLiteral("de")));
    EXPECT_EQ(m_defaults->stringValue(QStringLiteral("tamble.uiLanguage")), std::optional<QString>(QStringLiteral("de")));
    m_preferences->setNotifyWhenFinished(false);
    EXPECT_FALSE(item("settings.general.notifyToggle")->property("checked").toBool());
    m_preferences->setAppearanceRaw(QStringLiteral("light"));
    EXPECT_EQ(theme->property("selection").toString(), QStringLiteral("light"));
    m_preferences->setLanguage(QStringLiteral("system"));
}

TEST_F(SettingsWindow, TheAboutPaneShowsTheVersionItsLinksAndTheUpdateCheck)
{
    open(SettingsSection::about);
    QQuickItem *version = item("about.version");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->property("text").toString(), QStringLiteral("Version ") + LarkmoorKit::AppVersion::current());

    // Without an acknowledgements file: seven links, the notices row left out, each drawn across
    // the pane, one under the other.
    qreal below = 0;
    for (const char *key : {"website", "privacy", "terms", "support", "feedback", "tip", "more_apps"}) {
        QQuickItem *link = item((std::string("settings.about.link.") + key).c_str());
        ASSERT_TRUE(link) << key;
        const QRectF box = link->mapRectToScene(QRectF(0, 0, link->width(), link->height()));
        EXPECT_GT(box.width(), window()->width() / 2) << key;
        EXPECT_GE(box.height(), 40) << key;
        EXPECT_GE(box.top(), below) << key;
        below = box.bottom();
    }
    EXPECT_FALSE(item("settings.about.link.notices"));
    QQuickItem *copyright = item("about.copyright");
    ASSERT_TRUE(copyright);
    EXPECT_GE(copyright->mapToScene(QPointF(0, 0)).y(), below) << "the last line stands under the links";

    // A link is a Tab stop of its own; Return opens it, and so does a screen reader's press.
    LinkRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    // Each link's ring shows whole when it has the focus: no frame around the links cuts it.
    for (const char *key : {"website", "privacy", "more_apps"}) {
        QQuickItem *link = item((std::string("settings.about.link.") + key).c_str());
        link->forceActiveFocus(Qt::TabFocusReason);
        QQuickItem *ring = nullptr;
        for (QQuickItem *child : link->childItems()) {
            if (child->objectName() == u"focusRing")
                ring = child;
        }
        ASSERT_TRUE(ring && ring->isVisible()) << key;
        const QRectF drawn = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
        for (QQuickItem *frame = link->parentItem(); frame; frame = frame->parentItem()) {
            if (frame->clip()) {
                EXPECT_TRUE(frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height())).contains(drawn))
                    << key << "'s ring is cut by " << frame->metaObject()->className();
            }
        }
    }
    QQuickItem *privacy = item("settings.about.link.privacy");
    EXPECT_TRUE(privacy->activeFocusOnTab());
    privacy->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window(), Qt::Key_Return);
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened.first(), privacy->property("url").toUrl());
    QQuickItem *terms = item("settings.about.link.terms");
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(terms);
    ASSERT_TRUE(reader && reader->actionInterface());
    reader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(recorder.opened.size(), 2);
    EXPECT_EQ(recorder.opened.last(), terms->property("url").toUrl());
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    // This build has no update feed: there is nothing to check, so no check is offered (rather
    // than one that always fails). The environment's stand-in for the probe brings the row back.
    ASSERT_TRUE(item("about.updates"));
    EXPECT_FALSE(item("about.updates")->isVisible());
    qputenv("LMK_UPDATE_PROBE_STUB", "failed");
    click("settings.sidebar.general");
    click("settings.sidebar.about");
    ASSERT_TRUE(waitUntil([&] { return item("about.updates") && item("about.updates")->isVisible(); }));

    // A failed check offers a retry; a found update offers only the install button, which returns
    // the row to idle.
    click("about.checkForUpdates");
    EXPECT_EQ(item("about.checkForUpdates")->property("text").toString(), QStringLiteral("Try Again"));
    qputenv("LMK_UPDATE_PROBE_STUB", "available");
    click("about.checkForUpdates");
    ASSERT_TRUE(waitUntil([&] { return item("about.installUpdate")->isVisible(); }));
    EXPECT_FALSE(item("about.checkForUpdates")->isVisible());
    click("about.installUpdate");
    EXPECT_EQ(LarkmoorKit::UpdateChecker::shared().stateName(), QStringLiteral("idle"));

    // Leaving the pane abandons the checker's state.
    qputenv("LMK_UPDATE_PROBE_STUB", "failed");
    click("about.checkForUpdates");
    click("settings.sidebar.general");
    ASSERT_TRUE(waitUntil([&] { return LarkmoorKit::UpdateChecker::shared().stateName() == QStringLiteral("idle"); }));
}

TEST_F(SettingsWindow, AReleaseInTheBuildsSignedFeedIsOfferedOnTheAboutPane)
{
    // A build that names its feed and the feed's key, as a packager configures one; the feed is
    // served here, signed with a key of the test's own.
    using LarkmoorKit::Testing::TestHttpServer;
    TestHttpServer server;
    const LarkmoorKit::Testing::Signer signer;
    const QByteArray feed = LarkmoorKit::Testing::feedWith({{"99.0.0", "99.0"}});
    server.route("/appcast.xml", TestHttpServer::Reply(200, feed));
    server.route("/appcast.xml.sig", TestHttpServer::Reply(200, signer.sign(feed).toBase64()));
    QVariantMap info = LarkmoorKit::mainInfoDictionary();
    info.insert(QStringLiteral("LarkmoorUpdateFeedURL"), server.url(QStringLiteral("/appcast.xml")).toString());
    info.insert(QStringLiteral("LarkmoorUpdatePublicEDKey"), QString::fromLatin1(signer.publicKey().toBase64()));
    const auto config = LarkmoorKit::AppConfig::fromInfoDictionary(info, QStringLiteral("tamble"), QStringLiteral("support@example.com"));

    // The program's own updater, started as the kit's bootstrap starts it, never having checked.
    UserDefaults &standard = UserDefaults::standard();
    for (const char *key : {LarkmoorKit::FeedUpdater::kLastCheckKey, LarkmoorKit::FeedUpdater::kAutomaticChecksKey})
        standard.remove(QString::fromLatin1(key));
    LinkRecorder recorder;
    LarkmoorKit::UpdateFacade facade;
    LarkmoorKit::UpdateChecker checker(facade);
    presenter().setContext({&m_engine, m_preferences.get(), [this] { return m_ready; }, &checker});
    // The window goes before the checker it shows, and the updater leaves no choice or date behind.
    const auto cleanUp = qScopeGuard([&] {
        presenter().release();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        for (const char *key : {LarkmoorKit::FeedUpdater::kLastCheckKey, LarkmoorKit::FeedUpdater::kAutomaticChecksKey})
            standard.remove(QString::fromLatin1(key));
    });
    facade.start(config);

    // The launch check finds the release: the About pane offers it without a click.
    open(SettingsSection::about);
    ASSERT_TRUE(waitUntil([&] { return item("about.installUpdate") && item("about.installUpdate")->isVisible(); }));
    EXPECT_EQ(item("about.updates.status")->property("detail").toString(), QStringLiteral("Version 99.0 is available"));
    EXPECT_FALSE(item("about.checkForUpdates")->isVisible());

    // Install shows the release's page, where the user downloads it.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    click("about.installUpdate");
    ASSERT_TRUE(waitUntil([&] { return !recorder.opened.isEmpty(); }));
    EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/releases/99.0.0"))});
}

TEST(AboutInfoTest, TheNoticesRowAppearsWithTheAcknowledgementsFileBeforeMoreApps)
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString notices = dataHome + QStringLiteral("/tamble/Acknowledgements.txt");
    QStringList keys;
    for (const QVariant &link : AboutInfo::shared().links())
        keys << link.toMap().value(QStringLiteral("key")).toString();
    EXPECT_EQ(keys, (QStringList{"website", "privacy", "terms", "support", "feedback", "tip", "more_apps"}));

    Testing::writeFile(notices, "libvips, FFmpeg, qpdf\n");
    keys.clear();
    QUrl noticesURL;
    for (const QVariant &link : AboutInfo::shared().links()) {
        keys << link.toMap().value(QStringLiteral("key")).toString();
        if (keys.constLast() == QStringLiteral("notices"))
            noticesURL = link.toMap().value(QStringLiteral("url")).toUrl();
        const QString symbol = link.toMap().value(QStringLiteral("symbol")).toString();
        EXPECT_FALSE(Symbols::resourcePath(symbol).isEmpty()) << "no glyph \"" << symbol.toStdString() << "\" for " << keys.constLast().toStdString();
    }
    QFile::remove(notices);
    EXPECT_EQ(keys, (QStringList{"website", "privacy", "terms", "support", "feedback", "tip", "notices", "more_apps"}));
    EXPECT_EQ(noticesURL, QUrl::fromLocalFile(notices));
}

} // namespace

// At the default size and at the smallest, every pane scrolls down to its last item, and every
// glyph it asks for draws.
TEST_F(SettingsWindow, EveryPaneReachesItsLastItemAtTheDefaultAndTheSmallestSize)
{
    open();
    for (const QSize size : {QSize(900, 600), QSize(532, 371)}) {
        window()->resize(size);
        for (const auto section : {SettingsSection::general, SettingsSection::permissions, SettingsSection::about}) {
            presenter().show(section);
            settle(window());
            const std::string where = paneName().toStdString() + " at " + std::to_string(size.width()) + "x"
                                      + std::to_string(size.height());
            QQuickItem *pane = item("settings.pane")->property("item").value<QQuickItem *>();
            ASSERT_TRUE(pane) << where;
            auto *content = pane->property("contentItem").value<QQuickItem *>();
            ASSERT_TRUE(content) << where;

            // Scrolled to its end, the lowest item of the pane stands inside the window.
            const qreal end = std::max<qreal>(0, pane->property("contentHeight").toReal() - pane->height());
            pane->setProperty("contentY", end);
            settle(window());
            QQuickItem *lowest = nullptr;
            qreal lowestBottom = -1;
            for (QQuickItem *each : Testing::descendants(content)) {
                if (!each->isVisible() || each->height() <= 0 || each->width() <= 0)
                    continue;
                const qreal bottom = each->mapRectToScene(QRectF(0, 0, each->width(), each->height())).bottom();
                if (bottom > lowestBottom) {
                    lowestBottom = bottom;
                    lowest = each;
                }
                if (auto *glyph = qobject_cast<SymbolGlyph *>(each); glyph && !glyph->name().isEmpty()) {
                    EXPECT_TRUE(glyph->known()) << where << ": no glyph \"" << glyph->name().toStdString() << "\"";
                }
            }
            ASSERT_TRUE(lowest) << where;
            EXPECT_LE(lowestBottom, size.height() + 0.5) << where << ": " << lowest->objectName().toStdString() << " ends at "
                                                        << lowestBottom;
            if (lowestBottom > size.height())
                continue;
            EXPECT_TRUE(pane->property("contentHeight").toReal() <= pane->height()
                        || pane->property("interactive").toBool())
                << where << ": taller than the window but cannot be scrolled";
        }
    }
}

#include "settings_window_test.moc"
