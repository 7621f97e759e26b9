#include "app/app_preferences.h"
#include "app/appearance.h"
#include "app/dock_tile.h"
#include "app/run_finished_notification.h"
#include "drawer/drawer_kit.h"
#include "drawer/result_card_presenter.h"
#include "platform/bundle_info.h"
#include "platform/desktop_notifications.h"
#include "platform/launcher_entry.h"
#include "platform/system_color_scheme.h"
#include "platform/user_defaults.h"
#include "queue/dock_progress.h"
#include "support/private_bus.h"
#include "support/test_support.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

using namespace Tamble;
using Tamble::Testing::PrivateBus;

namespace {

// org.freedesktop.Notifications as a desktop's notification server offers it.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One received call. Only the arguments the tests look at are kept; the application name, the
    // id to replace and the timeout are dropped.
    struct Shown
    {
        QString icon;
        QString summary;
        QString body;
        // A flat list in which keys and labels alternate, so four strings are two actions.
        QStringList actions;
        QVariantMap hints;
    };
    // In order of arrival. Clearing it also restarts the ids that Notify hands out.
    QList<Shown> shown;

public Q_SLOTS:
    // The parameter types make up the D-Bus signature under which the slot is exported, so the
    // unnamed ones have to stay: without them a standard Notify call would find no matching
    // method.
    uint Notify(const QString &, uint, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int)
    {
        shown.append({icon, summary, body, actions, hints});
        // The size is taken after the append, so the first notification gets 101 and the second
        // 102. The id is never 0, and the tests use 101 to address the first one.
        return uint(100 + shown.size());
    }

Q_SIGNALS:
    // Emitted by the tests in the user's place; registering with ExportAllSignals is what relays
    // it onto the bus.
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);
};

// A notification server that answers only when told to, on a connection of its own.
class SlowNotificationServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The held calls themselves, since a reply has to be created from the message it answers.
    QList<QDBusMessage> waiting;

public Q_SLOTS:
    uint Notify(const QString &, uint, const QString &, const QString &, const QString &, const QStringList &,
                const QVariantMap &, int)
    {
        // Tells Qt to send no reply when the slot returns, so the 0 below never reaches the
        // caller. The call stays open until the test sends a reply made from the stored message.
        setDelayedReply(true);
        // message() is valid only while the slot is handling a call, so the copy is taken here.
        waiting.append(message());
        return 0;
    }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);
};

// org.freedesktop.portal.Settings with only the colour scheme.
class SettingsPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // The answer to the next Read: 1 prefers dark, 2 prefers light. Changing it announces nothing;
    // a test that wants the change heard emits SettingChanged itself.
    uint scheme = 0;

public Q_SLOTS:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        // Any other setting is answered with a plain string in a single variant, not with a D-Bus
        // error.
        if (group != u"org.freedesktop.appearance" || key != u"color-scheme")
            return QDBusVariant(QString());
        // The portal wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }

Q_SIGNALS:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
};

// Puts the stand-in settings portal where the program looks for the desktop's.
bool servePortal(QDBusConnection bus, SettingsPortal &portal)
{
    // The object goes up before the name is claimed, so whoever finds the service also finds its
    // object. If the object cannot be registered, the name is not claimed at all.
    return bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        && bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

// Catches the launcher entry's signals.
class LauncherListener : public QObject
{
    Q_OBJECT
public:
    struct Update
    {
        QString appURI;
        QVariantMap properties;
    };
    QList<Update> updates;

public Q_SLOTS:
    // The test connects to this slot by its written signature, so a change to the parameter types
    // still compiles and shows up only as a failed connect() at run time.
    void onUpdate(const QString &appURI, const QVariantMap &properties) { updates.append({appURI, properties}); }
};

// A bus with a working notification server, plus preferences kept in a temporary file so that each
// test starts from the defaults and leaves the user's settings alone.
class NotificationsOnBus : public PrivateBus
{
protected:
    void SetUp() override
    {
        PrivateBus::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function. Without
        // this check the code below would go on to use a bus that may not be there.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(desktop().registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(desktop().registerService(QStringLiteral("org.freedesktop.Notifications")));
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("tamble.conf")));
        preferences = std::make_unique<AppPreferences>(*defaults);
    }

    // Sizes are in bytes and elapsed in seconds, with no value for a run whose time is unknown.
    // The failure count and the outputs keep their defaults; a test that needs outputs sets them
    // afterwards.
    static RunReport report(int converted, int skipped, qint64 source, qint64 output, std::optional<double> elapsed)
    {
        RunReport r;
        // A new id for every report, so a response can be traced to the run it belongs to.
        r.batchID = QUuid::createUuid();
        r.converted = converted;
        r.skipped = skipped;
        r.sourceBytes = source;
        r.outputBytes = output;
        r.elapsed = elapsed;
        return r;
    }

    NotificationServer server;
    QTemporaryDir dir;
    // Members are destroyed in reverse order, so the preferences go before the defaults they are
    // built on, and the directory holding the file goes after both.
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppPreferences> preferences;
};

} // namespace

TEST_F(NotificationsOnBus, ARunFinishedNotificationCarriesItsCountSavingAndRevealActionAndAnswersItsActions)
{
    DesktopNotifications center(program());
    // The category supplies the reveal action. Without it a notification still goes out, but with
    // the default action alone.
    RunFinishedNotification::registerCategory(center);
    QSignalSpy posted(&center, &DesktopNotifications::posted);
    // Chosen so that all four parts of the body appear: 4,000,000 bytes down to 1,000,000 saves
    // 3,000,000, or 75%, one file was skipped, and 42 s is long enough to be mentioned.
    RunReport finished = report(3, 1, 4'000'000, 1'000'000, 42);
    // The space and the # check that file names survive the trip through the notification and
    // back. A # in a URL that is not encoded would start a fragment and cut the name short.
    finished.outputs = {QUrl::fromLocalFile(QStringLiteral("/photos/Tamble/a b.webp")),
                        QUrl::fromLocalFile(QStringLiteral("/photos/Tamble/c#1.webp"))};
    ASSERT_TRUE(RunFinishedNotification::post(center, *preferences, finished, QStringLiteral("Web images")));
    // The outcome comes by signal, with success as its second argument. The server records the
    // call before it answers, so its list is filled by then.
    ASSERT_TRUE(Testing::waitUntil([&] { return posted.count() == 1; }));
    EXPECT_TRUE(posted.at(0).at(1).toBool());
    ASSERT_EQ(server.shown.size(), 1);
    const NotificationServer::Shown &shown = server.shown.first();
    EXPECT_EQ(shown.summary, QStringLiteral("3 files converted"));
    const QStringList parts = shown.body.split(QStringLiteral(" \u00B7 "));
    ASSERT_EQ(parts.size(), 4) << shown.body.toStdString();
    // Only the number is looked for, which leaves the wording and the size format around it free
    // to change.
    EXPECT_TRUE(parts[0].contains(QStringLiteral("75"))) << "the saving and its percentage: " << parts[0].toStdString();
    EXPECT_EQ(parts[1], QStringLiteral("1 skipped"));
    EXPECT_EQ(parts[2], QStringLiteral("Web images"));
    EXPECT_TRUE(parts[3].startsWith(QStringLiteral("took "))) << parts[3].toStdString();
    // Two actions: the default one, for a click on the notification itself, has an empty label,
    // and the reveal action has a visible one.
    EXPECT_EQ(shown.actions, (QStringList{QStringLiteral("default"), QString(), QStringLiteral("tamble.result.reveal"),
                                          QStringLiteral("Show in Folder")}));
    EXPECT_EQ(shown.hints.value(QStringLiteral("suppress-sound")).toBool(), true);
    // The program's icon, by its icon-theme name, and the entry that names it.
    EXPECT_EQ(shown.icon, QStringLiteral("com.larkmoor.tamble"));
    EXPECT_EQ(shown.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("com.larkmoor.tamble"));

    QSignalSpy responses(&center, &DesktopNotifications::responded);
    Q_EMIT server.ActionInvoked(101, QStringLiteral("tamble.result.reveal"));
    Q_EMIT server.ActionInvoked(999, QStringLiteral("default")) ; // another program's notification
    // The signals come in order: once the one after it is answered, the other program's was not.
    Q_EMIT server.ActionInvoked(101, QStringLiteral("tamble.result.reveal"));
    ASSERT_TRUE(Testing::waitUntil([&] { return responses.count() >= 2; }));
    ASSERT_EQ(responses.count(), 2);
    // Had the other program's notification been answered, its "default" would sit here, so this
    // catches it even if the count was read before a third response came in.
    EXPECT_EQ(responses.at(1).at(0).toString(), QStringLiteral("tamble.result.reveal"));
    EXPECT_EQ(responses.at(0).at(0).toString(), QStringLiteral("tamble.result.reveal"));
    // A response carries the action's key, the run's id without braces and a map from which the
    // outputs can be read back.
    EXPECT_EQ(responses.at(0).at(1).toString(), finished.batchID.toString(QUuid::WithoutBraces));
    EXPECT_EQ(RunFinishedNotification::announcedOutputs(responses.at(0).at(2).toMap()), finished.outputs)
        << "the response names the run it announced";
}

TEST_F(NotificationsOnBus, NothingIsPostedWhenThePreferenceIsOffNothingConvertedOrTheCategoryIsGone)
{
    DesktopNotifications center(program());
    RunFinishedNotification::registerCategory(center);
    // Four files skipped and none converted: the preference is still on here, so the missing
    // conversions alone cause the refusal.
    EXPECT_FALSE(RunFinishedNotification::post(center, *preferences, report(0, 4, 0, 0, {}), QString()));
    preferences->setNotifyWhenFinished(false);
    EXPECT_FALSE(RunFinishedNotification::post(center, *preferences, report(2, 0, 10, 20, {}), QString()));
    EXPECT_TRUE(server.shown.isEmpty());

    // After the interface's tear-down the notification has no reveal action.
    preferences->setNotifyWhenFinished(true);
    center.setCategories({});
    // Three parts drop out of the body: 10 bytes that became 20 are no saving, nothing was
    // skipped, and 5 s is too short to mention. Only the label is left, with no separator beside
    // it.
    ASSERT_TRUE(RunFinishedNotification::post(center, *preferences, report(2, 0, 10, 20, 5), QStringLiteral("P")));
    ASSERT_TRUE(Testing::waitUntil([&] { return server.shown.size() == 1; }));
    EXPECT_EQ(server.shown.last().actions, (QStringList{QStringLiteral("default"), QString()}));
    EXPECT_EQ(server.shown.last().body, QStringLiteral("P")) << "no saving when the output grew, no time under 20 s";
}

// Every mix of the body's parts, a preset label among them or not, reads as whole parts joined by
// the separator: no part is empty, so the body never starts, ends or doubles on " · ".
TEST(RunFinishedNotificationBody, JoinsOnlyThePartsThatSaySomething)
{
    const QString separator = QStringLiteral(" \u00B7 ");
    // Two labels, two output sizes, two skip counts, two failure counts and three times make 48
    // bodies.
    for (const QString &label : {QString(), QStringLiteral("Web images")}) {
        // Against a source of 2,000 bytes the first size is a saving and the second is growth.
        for (const qint64 output : {qint64(1'000), qint64(4'000)}) {
            for (const int skipped : {0, 2}) {
                for (const int failed : {0, 1}) {
                    for (const std::optional<double> elapsed : {std::optional<double>(), std::optional<double>(5),
                                                                std::optional<double>(45)}) {
                        RunReport report;
                        report.converted = 3;
                        // The report's skipped count includes the failed files, while the body
                        // lists the two apart. With 0 skipped and 1 failed the report says 1 and
                        // 1, and the body must show the failure only.
                        report.skipped = skipped + failed;
                        report.failed = failed;
                        report.sourceBytes = 2'000;
                        report.outputBytes = output;
                        report.elapsed = elapsed;
                        const QString body = RunFinishedNotification::body(report, label);
                        SCOPED_TRACE(body.toStdString());
                        const QStringList parts = body.split(separator);
                        const bool saved = output < report.sourceBytes;
                        // The times tried, 5 s and 45 s, lie on either side of the 20 s limit, and
                        // a missing time counts as short.
                        const bool took = elapsed && *elapsed >= 20;
                        // Each condition adds 0 or 1. A saving, 2 skipped, 1 failed, a label and
                        // 45 s give 5 parts; growth with nothing else gives 0.
                        const qsizetype expected = qsizetype(saved) + (skipped > 0) + (failed > 0) + !label.isEmpty() + took;
                        // Splitting an empty string gives a list with one empty string, so a body
                        // without parts would count as one and has to be checked apart.
                        if (expected == 0) {
                            EXPECT_TRUE(body.isEmpty());
                            continue;
                        }
                        EXPECT_EQ(parts.size(), expected);
                        for (const QString &part : parts)
                            EXPECT_FALSE(part.trimmed().isEmpty());
                        EXPECT_EQ(parts.contains(label), !label.isEmpty());
                    }
                }
            }
        }
    }
}

TEST_F(NotificationsOnBus, AResultCardThatCannotBeSeenIsStoodInForByTheNotification)
{
    DesktopNotifications center(program());
    RunFinishedNotification::registerCategory(center);
    // Draws without a graphics card. The choice has to be made before the first Quick window is
    // set up.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    ResultCardPresenter card;
    card.isReady = [] { return true; };
    card.prepareEngine = [](QQmlEngine &engine) { DrawerKit::install(engine); };
    // From here on, a run that the card's check finds unseen is posted through this center.
    RunFinishedNotification::announceUnseenResults(card, center, *preferences);

    // A card on screen announces the run itself. Its own check is put off past the test, which
    // checks by hand once the card has drawn: a loaded machine may take longer than the check's
    // delay to draw it.
    const auto delay = std::exchange(card.visibilityCheckDelay, std::chrono::hours(1));
    const RunReport seen = report(2, 0, 100, 40, {});
    card.present(seen, QStringLiteral("Web"));
    QQuickWindow *panel = card.panel();
    ASSERT_NE(panel, nullptr);
    int frames = 0;
    // With the card as context the counter runs in the card's thread, so a plain int is enough.
    QObject::connect(panel, &QQuickWindow::frameSwapped, &card, [&frames] { ++frames; });
    // Asks for another frame, because the first may have been swapped before the counter was
    // connected.
    panel->update();
    ASSERT_TRUE(Testing::waitUntil([&] { return panel->isExposed() && frames > 0; }));
    card.notifyUnlessShown(seen, QStringLiteral("Web"));
    // Once the card is gone a check hands the run on; that this one is the first to arrive shows
    // the check above posted nothing.
    card.dismiss();
    // The converted counts tell the two runs apart: had the check on the visible card posted, "2
    // files converted" would have come first.
    card.notifyUnlessShown(report(3, 0, 100, 40, {}), QStringLiteral("Web"));
    ASSERT_TRUE(Testing::waitUntil([&] { return !server.shown.isEmpty(); }));
    EXPECT_EQ(server.shown.first().summary, QStringLiteral("3 files converted"));

    // Closed before anybody could see it: the notification tells of the run.
    card.visibilityCheckDelay = delay;
    server.shown.clear();
    // No events are processed between presenting and dismissing, so the card has no chance to be
    // drawn.
    card.present(report(5, 1, 100, 40, {}), QStringLiteral("Email"));
    card.dismiss();
    ASSERT_TRUE(Testing::waitUntil([&] { return !server.shown.isEmpty(); }));
    EXPECT_EQ(server.shown.first().summary, QStringLiteral("5 files converted"));
    EXPECT_TRUE(server.shown.first().body.contains(QStringLiteral("Email")));
    // The first two entries are the default action's key and label, so the comparison starts at
    // the third.
    EXPECT_EQ(server.shown.first().actions.mid(2), (QStringList{QStringLiteral("tamble.result.reveal"), QStringLiteral("Show in Folder")}));
}

TEST_F(PrivateBus, ASlowNotificationServerNeverHoldsTheProgram)
{
    // The server answers through the bus, from a connection of its own, only when the test says so.
    const QString name = QStringLiteral("slow-desktop");
    QDBusConnection desktopSide = QDBusConnection::connectToBus(address(), name);
    ASSERT_TRUE(desktopSide.isConnected());
    SlowNotificationServer slow;
    ASSERT_TRUE(desktopSide.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &slow,
                                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(desktopSide.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("tamble.conf")));
    AppPreferences preferences(defaults);
    DesktopNotifications center(program());
    QSignalSpy posted(&center, &DesktopNotifications::posted);
    QSignalSpy responses(&center, &DesktopNotifications::responded);
    RunReport finished;
    finished.batchID = QUuid::createUuid();
    finished.converted = 1;
    finished.outputs = {QUrl::fromLocalFile(QStringLiteral("/photos/Tamble/a.webp"))};

    // True means that the request went out, not that the server accepted it; no answer exists yet.
    ASSERT_TRUE(RunFinishedNotification::post(center, preferences, finished, QStringLiteral("Web")));
    // The program goes on while the server holds the request unanswered.
    ASSERT_TRUE(Testing::waitUntil([&] { return slow.waiting.size() == 1; }));
    // The server has the request by now, so a count of 0 shows that the signal waits for the reply
    // and not for the sending.
    EXPECT_EQ(posted.count(), 0);
    // The server's late answer gives the notification id 7, the id by which the action below is
    // matched to this run.
    ASSERT_TRUE(desktopSide.send(slow.waiting.first().createReply(uint(7))));
    ASSERT_TRUE(Testing::waitUntil([&] { return posted.count() == 1; }));
    EXPECT_TRUE(posted.at(0).at(1).toBool());

    Q_EMIT slow.ActionInvoked(7, QStringLiteral("tamble.result.reveal"));
    ASSERT_TRUE(Testing::waitUntil([&] { return responses.count() == 1; }));
    EXPECT_EQ(RunFinishedNotification::announcedOutputs(responses.at(0).at(2).toMap()), finished.outputs);
    // The name is given up by hand because disconnectFromBus() closes the connection only once the
    // last handle is gone, and desktopSide lives on to the end of the test.
    desktopSide.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    QDBusConnection::disconnectFromBus(name);
}

TEST(RunFinishedNotificationWithoutBus, NothingIsPostedWhenNoServerAnswers)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("tamble.conf")));
    AppPreferences preferences(defaults);
    // A connection name that was never opened gives a handle that is not connected. One file was
    // converted and the preference is on, so the missing bus is the only reason for the refusal.
    DesktopNotifications center{QDBusConnection(QStringLiteral("no-such-bus"))};
    RunReport report;
    report.converted = 1;
    EXPECT_FALSE(RunFinishedNotification::post(center, preferences, report, QString()));
}

TEST_F(PrivateBus, TheRunsProgressReachesTheLauncherEntryAndTheTitle)
{
    LauncherListener listener;
    // Empty service and path strings match any sender and any object, so only the interface and
    // signal name decide what is heard.
    ASSERT_TRUE(desktop().connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                  QStringLiteral("Update"), &listener, SLOT(onUpdate(QString, QVariantMap))));
    // Declared before the tile that is built on it, so it is destroyed after it.
    DockProgress progress;
    DockTile tile(progress, LauncherEntry(program(), QStringLiteral("com.larkmoor.tamble")));

    progress.setFraction(0.42);
    progress.refresh();
    ASSERT_TRUE(Testing::waitUntil([&] { return listener.updates.size() == 1; }));
    EXPECT_EQ(listener.updates[0].appURI, QStringLiteral("application://com.larkmoor.tamble.desktop"));
    EXPECT_DOUBLE_EQ(listener.updates[0].properties.value(QStringLiteral("progress")).toDouble(), 0.42);
    EXPECT_TRUE(listener.updates[0].properties.value(QStringLiteral("progress-visible")).toBool());

    // Beyond the end of the bar: 1.7 has to arrive as 1.0.
    progress.setFraction(1.7);
    progress.refresh();
    ASSERT_TRUE(Testing::waitUntil([&] { return listener.updates.size() == 2; }));
    EXPECT_DOUBLE_EQ(listener.updates[1].properties.value(QStringLiteral("progress")).toDouble(), 1.0) << "clamped";

    progress.clear();
    progress.clear(); // a second clear has no bar to remove
    // The updates come in order: once the next bar's is in, the second clear sent none.
    progress.setFraction(0.5);
    progress.refresh();
    // Four updates are due: 0.42, the clamped 1.0, one clear and 0.5.
    ASSERT_TRUE(Testing::waitUntil([&] { return listener.updates.size() >= 4; }));
    ASSERT_EQ(listener.updates.size(), 4);
    EXPECT_FALSE(listener.updates[2].properties.value(QStringLiteral("progress-visible")).toBool());
    // An update from the second clear would have taken this place ahead of the 0.5, so the value
    // is checked as well as the count.
    EXPECT_DOUBLE_EQ(listener.updates[3].properties.value(QStringLiteral("progress")).toDouble(), 0.5);
}

TEST_F(PrivateBus, AutomaticAppearanceFollowsTheSettingsPortalAndExplicitModesOverrideIt)
{
    SettingsPortal portal;
    portal.scheme = 1; // dark
    ASSERT_TRUE(servePortal(desktop(), portal));
    SystemColorScheme scheme(program());
    EXPECT_EQ(scheme.read(), SystemColorScheme::Preference::dark);

    // The palette belongs to the whole process, so it is kept here and put back at the end for the
    // tests that follow.
    const QPalette platform = QGuiApplication::palette();
    AppearanceApplier applier(scheme);
    applier.installSystemObserver();
    applier.installSystemObserver(); // once only
    QSignalSpy applied(&applier, &AppearanceApplier::applied);
    applier.apply(AppearanceMode::automatic);
    EXPECT_TRUE(applier.isDark());
    EXPECT_TRUE(AppearanceApplier::isDarkPalette(QGuiApplication::palette()));
    applier.apply(AppearanceMode::light);
    EXPECT_FALSE(applier.isDark()) << "light whatever the desktop prefers";
    EXPECT_FALSE(AppearanceApplier::isDarkPalette(QGuiApplication::palette()));

    // A change of the desktop's preference moves only an automatic appearance. Told after the
    // appearance heard of it.
    applied.clear();
    int told = 0;
    // Qt calls slots in the order they were connected. This one was added after the applier's
    // observer, so once it has counted the change the applier has dealt with it too.
    QObject::connect(&scheme, &SystemColorScheme::changed, &applier, [&told] { ++told; });
    // The signal carries the value in a single variant, unlike the reply to Read, which wraps it
    // twice.
    Q_EMIT portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                 QDBusVariant(uint(2)));
    ASSERT_TRUE(Testing::waitUntil([&] { return told == 1; }));
    EXPECT_EQ(applied.count(), 0);
    EXPECT_FALSE(applier.isDark());
    applier.apply(AppearanceMode::automatic);
    EXPECT_FALSE(applier.isDark()) << "the portal now prefers light";
    Q_EMIT portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                 QDBusVariant(uint(1)));
    // No apply() this time: in automatic mode the signal alone has to turn the appearance dark.
    ASSERT_TRUE(Testing::waitUntil([&] { return applier.isDark(); }));
    QGuiApplication::setPalette(platform);
}

TEST_F(PrivateBus, AReadAskedAheadTakesThatAnswerAndTheNextReadAsksAgain)
{
    SettingsPortal portal;
    portal.scheme = 1; // dark
    ASSERT_TRUE(servePortal(desktop(), portal));
    SystemColorScheme scheme(program());
    scheme.readAhead();
    scheme.readAhead(); // the first question stands
    portal.scheme = 2; // light, after the question was asked
    EXPECT_EQ(scheme.read(), SystemColorScheme::Preference::dark) << "the answer to the question asked ahead";
    EXPECT_EQ(scheme.read(), SystemColorScheme::Preference::light) << "a later read asks again";

    // Without a portal the question ahead ends without an answer, and the appearance falls back.
    ASSERT_TRUE(desktop().unregisterService(QStringLiteral("org.freedesktop.portal.Desktop")));
    // A new reader, so no answer held by the first one can play a part. No value at all is
    // different from a stated preference and leaves the choice to the caller.
    SystemColorScheme alone(program());
    alone.readAhead();
    EXPECT_EQ(alone.read(), std::nullopt);
}

TEST(Appearance, StoredNamesMapToModesAndAnythingElseIsAutomatic)
{
    // Names are matched exactly, letter case included, so "Dark" is as unknown as "night".
    const std::pair<const char *, AppearanceMode> cases[] = {
        {"auto", AppearanceMode::automatic}, {"light", AppearanceMode::light}, {"dark", AppearanceMode::dark},
        {"", AppearanceMode::automatic},     {"Dark", AppearanceMode::automatic}, {"night", AppearanceMode::automatic},
    };
    for (const auto &[text, mode] : cases)
        EXPECT_EQ(appearanceModeFromName(QString::fromLatin1(text)), mode) << text;
}

TEST(DesktopEntry, IsNamedByTheBundleIdentifierAndOpensFilesInTheProgram)
{
    // The launcher entry's progress and the notifications name the program by this file's name.
    QFile file(QStringLiteral(TAMBLE_SOURCE_DIR "/resources/linux/") + BundleInfo::bundleIdentifier()
               + QStringLiteral(".desktop"));
    // The file is looked up in the source tree by the bundle identifier, so renaming one without
    // the other fails here.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QHash<QString, QString> entry; // the keys of the main group (its first group)
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    ASSERT_EQ(lines.value(0), QStringLiteral("[Desktop Entry]"));
    for (const QString &line : lines.mid(1)) {
        // Later groups, such as extra actions, may have an Exec key of their own, which would
        // replace the main one in the hash.
        if (line.startsWith(u'['))
            break;
        // Splits at the first equals sign only, so a value may contain more of them: "Exec=tamble
        // %U" has it at 4, giving "Exec" and "tamble %U". Lines without one, or with an empty key,
        // are passed over.
        if (const qsizetype equals = line.indexOf(u'='); equals > 0)
            entry.insert(line.left(equals), line.mid(equals + 1));
    }
    EXPECT_EQ(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
    // %U stands for a list of URLs, so several files opened together go to a single launch.
    EXPECT_EQ(entry.value(QStringLiteral("Exec")), QStringLiteral("tamble %U"));
    // Lists in desktop entries usually end with a semicolon, which would otherwise leave an empty
    // last type.
    const QStringList types = entry.value(QStringLiteral("MimeType")).split(u';', Qt::SkipEmptyParts);
    // One type for each kind of file, and inode/directory for folders.
    for (const char *type : {"image/jpeg", "application/pdf", "video/mp4", "audio/mpeg", "inode/directory"})
        EXPECT_TRUE(types.contains(QString::fromLatin1(type))) << type;
}

#include "desktop_services_test.moc"
