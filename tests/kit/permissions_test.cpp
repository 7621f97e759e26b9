/*
 * Covers a driver that repeats an action while somebody holds it, and a center that keeps the
 * notification permission's status and asks the platform for it. The fake platform answers
 * readings at once but leaves requests open, so a test chooses the moment of the user's answer.
 * Activations are imitated by emitting the shared application signal; the refresh follows on a
 * later turn of the event loop, so tests process events before they look. Holds and polling starts
 * are counted, and a surplus release or stop must leave no debt behind.
 */
#include "kit/notification_authorization.h"
#include "kit/permission_refresh_driver.h"
#include "kit/workspace.h"

#include "kit/kit_test_support.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

using namespace LarkmoorKit;
using namespace std::chrono_literals;
using NStatus = NotificationAuthorizationStatus;

namespace {

struct PermissionsWorkspace : Workspace
{
    QList<QUrl> opened;
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
};

// Builds a future that is finished from the start. The result has to go in before finish(),
// because a finished promise takes no more results.
template <typename T>
QFuture<T> ready(T value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(value);
    promise.finish();
    return promise.future();
}

// A platform whose permission dialog stays open until the test answers it.
struct FakeNotificationProbe : NotificationAuthorizationProbing
{
    NStatus current = NStatus::notDetermined;
    int reads = 0;
    QList<NotificationAuthorizationOptions> requests;
    // Holds the promise of the latest request. It has to live until the answer, since destroying
    // an unfinished QPromise cancels its future; a second request would do that to the first by
    // replacing it.
    std::shared_ptr<QPromise<bool>> dialog;

    QFuture<NStatus> currentStatus() override
    {
        ++reads;
        return ready(current);
    }
    QFuture<bool> requestAuthorization(NotificationAuthorizationOptions options) override
    {
        requests.append(options);
        dialog = std::make_shared<QPromise<bool>>();
        dialog->start();
        return dialog->future();
    }
    std::optional<QUrl> settingsURL(const std::optional<QString> &bundleID) const override
    {
        return QUrl(QStringLiteral("x-settings:notifications") + (bundleID ? QStringLiteral("?id=") + *bundleID : QString()));
    }
    // Needs an earlier request, as there is no dialog before one. The status is set before the
    // promise finishes, so a reading taken in response to the answer already sees the new value.
    // Only authorized resolves the request to true.
    void userAnswers(NStatus status)
    {
        current = status;
        dialog->addResult(status == NStatus::authorized);
        dialog->finish();
    }
};

// Waits for the future and fails the test if it does not finish in time. A future that was
// cancelled or has no result gives a default value, because result() may not be called without
// one.
template <typename T>
T valueOf(const QFuture<T> &future)
{
    EXPECT_TRUE(Testing::finishes(future));
    return future.isCanceled() || future.resultCount() == 0 ? T() : future.result();
}

// The center is declared last and so destroyed first, while the workspace and the probe it was
// given still exist. The shared probe also lets a test go on using the platform after the center
// is gone.
struct NotificationFixture
{
    PermissionsWorkspace workspace;
    std::shared_ptr<FakeNotificationProbe> probe = std::make_shared<FakeNotificationProbe>();
    std::unique_ptr<NotificationAuthorizationCenter> center;

    // The two flags reach the center in the opposite order: (false, true) here means refreshing on
    // activation but not at once. With both off, the center reads nothing until a test makes it.
    explicit NotificationFixture(bool immediately = false, bool foreground = false)
        : center(std::make_unique<NotificationAuthorizationCenter>(probe, workspace, QStringLiteral("com.larkmoor.tamble"),
                                                                   100ms, foreground, immediately))
    {
    }
};

} // namespace

TEST(PermissionRefreshDriverTest, HoldsAreCountedAndTheFirstRunsTheActionAtOnce)
{
    int runs = 0;
    // An interval of 60 seconds keeps ticks out of this test, so each run comes from an acquire or
    // an activation.
    PermissionRefreshDriver driver(60, [&] { ++runs; });
    // A held driver refreshes on an activation; a free one does not.
    const auto refreshesOnActivation = [&] {
        const int before = runs;
        Q_EMIT ApplicationActivation::shared().becameActive();
        Tamble::Testing::processEvents();
        return runs > before;
    };
    driver.release(); // without a hold: harmless
    EXPECT_FALSE(refreshesOnActivation());
    driver.acquire();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(refreshesOnActivation()) << "the release without a hold counted for nothing";
    const int held = runs;
    driver.acquire(); // a second hold only counts
    EXPECT_EQ(runs, held);
    driver.release();
    EXPECT_TRUE(refreshesOnActivation());
    driver.release();
    EXPECT_FALSE(refreshesOnActivation());
    // The count is already zero. If it fell to -1, the acquire below would only bring it back to
    // zero and the driver would stay idle.
    driver.release();
    EXPECT_FALSE(refreshesOnActivation());
    const int stopped = runs;
    driver.acquire(); // a new start runs at once again
    EXPECT_EQ(runs, stopped + 1);
    EXPECT_TRUE(refreshesOnActivation()) << "the second extra release counted for nothing either";
}

TEST(PermissionRefreshDriverTest, TicksAndActivationsRefreshOnlyWhileHeld)
{
    int runs = 0;
    PermissionRefreshDriver driver(0.05, [&] { ++runs; });
    Q_EMIT ApplicationActivation::shared().becameActive();
    Tamble::Testing::processEvents();
    EXPECT_EQ(runs, 0);

    driver.acquire();
    EXPECT_TRUE(Tamble::Testing::waitUntil([&] { return runs >= 3; })); // the first run and two ticks
    driver.release();
    const int stopped = runs;
    Q_EMIT ApplicationActivation::shared().becameActive();
    // The condition can never hold, so this waits the full 150 ms. That is three intervals of 50
    // ms, long enough for a tick that was not stopped to show.
    Tamble::Testing::waitUntil([] { return false; }, 150);
    EXPECT_EQ(runs, stopped);

    // Both drivers raise the same counter, but the first one is free by now. With 60 seconds
    // between ticks, the one extra run below can only come from the activation.
    PermissionRefreshDriver slow(60, [&] { ++runs; });
    slow.acquire();
    const int before = runs;
    Q_EMIT ApplicationActivation::shared().becameActive();
    EXPECT_EQ(runs, before); // on a later turn
    Tamble::Testing::processEvents();
    EXPECT_EQ(runs, before + 1);
}

TEST(PermissionRefreshDriverTest, AnObserverGoneBeforeItsTurnRunsNothing)
{
    int runs = 0;
    auto observer = std::make_unique<AppActiveRefreshObserver>([&] { ++runs; });
    Q_EMIT ApplicationActivation::shared().becameActive();
    // The signal has been emitted but its refresh is still queued. Dropping the observer now must
    // cancel it, since the action may refer to things that go away together with the observer.
    observer.reset();
    Tamble::Testing::processEvents();
    EXPECT_EQ(runs, 0);
}

TEST(NotificationAuthorizationTest, ConcurrentRequestsShareOnePlatformRequest)
{
    NotificationFixture f;
    // Both calls are made before the dialog is answered, so they share one flight. Five seconds is
    // far more than the answer takes, which keeps the time-out out of the result.
    QFuture<NStatus> first = f.center->request(7, 5s);
    QFuture<NStatus> second = f.center->request(1, 5s);
    Tamble::Testing::processEvents();
    EXPECT_EQ(f.probe->requests, QList<NotificationAuthorizationOptions>{7}); // the second call's options are unused
    f.probe->userAnswers(NStatus::authorized);
    EXPECT_EQ(valueOf(first), NStatus::authorized);
    EXPECT_EQ(valueOf(second), NStatus::authorized);
    EXPECT_EQ(f.center->status(), NStatus::authorized);

    // The answer ended the flight: a new request asks the platform again.
    QFuture<NStatus> third = f.center->request(2, 5s);
    Tamble::Testing::processEvents();
    EXPECT_EQ(f.probe->requests, (QList<NotificationAuthorizationOptions>{7, 2}));
    f.probe->userAnswers(NStatus::authorized);
    EXPECT_EQ(valueOf(third), NStatus::authorized);
}

TEST(NotificationAuthorizationTest, ATimeOutAnswersAFreshReadingWhileTheDialogStaysOpen)
{
    NotificationFixture f;
    // Nobody answers within 100 ms, so this call ends with a new reading of the platform, which is
    // still notDetermined.
    QFuture<NStatus> hasty = f.center->request(7, 100ms);
    // A later call joins the dialog that is still open; it waits far longer.
    QFuture<NStatus> joined = f.center->request(7, 1h);
    EXPECT_EQ(valueOf(hasty), NStatus::notDetermined);
    EXPECT_FALSE(joined.isFinished()) << "only the wait that passed answered, not the dialog";
    EXPECT_EQ(f.probe->requests.size(), 1);
    // Watching starts after the time-out, so the one signal counted below is the change from
    // notDetermined to denied.
    QSignalSpy changes(f.center.get(), &NotificationAuthorizationCenter::statusChanged);
    f.probe->userAnswers(NStatus::denied);
    EXPECT_EQ(valueOf(joined), NStatus::denied);
    EXPECT_EQ(f.center->status(), NStatus::denied);
    EXPECT_EQ(changes.count(), 1);

    // The flight is over: the next request asks the platform again.
    QFuture<NStatus> again = f.center->request(7, 1h);
    Tamble::Testing::processEvents();
    EXPECT_EQ(f.probe->requests.size(), 2);
    f.probe->userAnswers(NStatus::authorized);
    EXPECT_EQ(valueOf(again), NStatus::authorized);
}

TEST(NotificationAuthorizationTest, RefreshPublishesChangesOnly)
{
    NotificationFixture f;
    EXPECT_EQ(f.center->status(), NStatus::notDetermined); // no immediate refresh
    QSignalSpy changes(f.center.get(), &NotificationAuthorizationCenter::statusChanged);
    ASSERT_TRUE(Testing::finishes(f.center->refresh()));
    EXPECT_EQ(changes.count(), 0);
    // The first refresh after this publishes the change; the second reads the same value and stays
    // silent, so two refreshes give one signal.
    f.probe->current = NStatus::provisional;
    ASSERT_TRUE(Testing::finishes(f.center->refresh()));
    ASSERT_TRUE(Testing::finishes(f.center->refresh()));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(f.center->status(), NStatus::provisional);

    NotificationFixture immediate(true);
    // Setting the value after construction is early enough, because the immediate refresh waits
    // for the event loop. The status is therefore unchanged on the next line and follows only once
    // events run.
    immediate.probe->current = NStatus::authorized;
    EXPECT_EQ(immediate.center->status(), NStatus::notDetermined);
    EXPECT_TRUE(Tamble::Testing::waitUntil([&] { return immediate.center->status() == NStatus::authorized; }));
}

TEST(NotificationAuthorizationTest, RefreshWithRetryReadsAgainUnlessGranted)
{
    // Only authorized and provisional end after one reading. The others, ephemeral among them, are
    // read again after the delay, in case the platform reports a change late.
    const struct
    {
        NStatus status;
        int reads;
    } cases[] = {{NStatus::denied, 2}, {NStatus::notDetermined, 2}, {NStatus::ephemeral, 2},
                 {NStatus::authorized, 1}, {NStatus::provisional, 1}};
    for (const auto &c : cases) {
        // A new fixture for each case starts the count of readings at zero.
        NotificationFixture f;
        f.probe->current = c.status;
        QElapsedTimer timer;
        timer.start();
        ASSERT_TRUE(Testing::finishes(f.center->refreshWithRetry()));
        EXPECT_EQ(f.probe->reads, c.reads) << int(c.status);
        if (c.reads == 2) {
            // The delay given to the center is 100 ms; the lower bound leaves some room for a
            // timer that fires a little early.
            EXPECT_GE(timer.elapsed(), 90);
        }
    }

    // An activation runs the same.
    NotificationFixture foreground(false, true);
    // The immediate refresh is off, so only the activation can bring this value into the center.
    foreground.probe->current = NStatus::authorized;
    Q_EMIT ApplicationActivation::shared().becameActive();
    EXPECT_TRUE(Tamble::Testing::waitUntil([&] { return foreground.center->status() == NStatus::authorized; }));
}

TEST(NotificationAuthorizationTest, PollingFollowsTheBalanceOfStartsAndStops)
{
    // Without its own activation refresh, the center reads on an activation only while polled.
    NotificationFixture f;
    // Returns the number of readings, not just whether there was one, so a double reading for a
    // single activation would show too.
    const auto readsOnActivation = [&] {
        const int before = f.probe->reads;
        Q_EMIT ApplicationActivation::shared().becameActive();
        Tamble::Testing::processEvents();
        return f.probe->reads - before;
    };
    f.center->stopPolling();
    EXPECT_EQ(readsOnActivation(), 0);
    f.center->startPolling();
    Tamble::Testing::processEvents();
    EXPECT_EQ(f.probe->reads, 1); // the first hold refreshed at once
    f.center->startPolling();
    f.center->stopPolling();
    EXPECT_EQ(readsOnActivation(), 1) << "one hold is left";
    f.center->stopPolling();
    EXPECT_EQ(readsOnActivation(), 0);
    f.center->stopPolling(); // one stop too many counts for nothing
    f.center->startPolling();
    // Starting again causes a reading of its own. It has to be over before the count below begins,
    // or it would be taken for a second reading on the activation.
    Tamble::Testing::processEvents();
    EXPECT_EQ(readsOnActivation(), 1);
    f.center->stopPolling();
}

TEST(NotificationAuthorizationTest, SettingsOpenWhereTheDesktopHasAnAddress)
{
    NotificationFixture f;
    f.center->openSystemSettings();
    EXPECT_EQ(f.workspace.opened, QList<QUrl>{QUrl(QStringLiteral("x-settings:notifications?id=com.larkmoor.tamble"))});

    PermissionsWorkspace workspace;
    // The system's own probe has no address to offer here, and the center then leaves the
    // workspace alone.
    NotificationAuthorizationCenter standard(std::make_shared<SystemNotificationAuthorizationProbe>(), workspace,
                                             std::nullopt, 100ms, false, false);
    standard.openSystemSettings();
    EXPECT_TRUE(workspace.opened.isEmpty());
}

TEST(NotificationAuthorizationTest, CallersOfAGoneCenterGetNotDetermined)
{
    NotificationFixture f;
    // The platform would report authorized, so a result of notDetermined cannot have come from a
    // reading.
    f.probe->current = NStatus::authorized;
    QFuture<NStatus> waiting = f.center->request(7, 5s);
    Tamble::Testing::processEvents();
    // The dialog is still open at this point. Its answer arrives after the center is destroyed and
    // must still finish the caller's future.
    f.center.reset();
    f.probe->userAnswers(NStatus::authorized);
    EXPECT_EQ(valueOf(waiting), NStatus::notDetermined);
}

TEST(NotificationAuthorizationTest, GrantedReadings)
{
    // This agrees with the retry test above, where ephemeral is read twice and provisional once.
    EXPECT_FALSE(NotificationAuthorizationCenter::isGranted(NStatus::ephemeral));
    EXPECT_TRUE(NotificationAuthorizationCenter::isGranted(NStatus::provisional));
}

TEST(NotificationAuthorizationTest, WithoutANotificationServerARequestEndsDenied)
{
    // With a session bus the outcome would depend on the notification server of the desktop in
    // use, so the test runs only without one.
    if (QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "a session bus is running";
    SystemNotificationAuthorizationProbe probe;
    EXPECT_EQ(valueOf(probe.currentStatus()), NStatus::notDetermined);
    // The probe remembers the failed request: the same object reads notDetermined before it and
    // denied after it.
    EXPECT_FALSE(valueOf(probe.requestAuthorization(7)));
    EXPECT_EQ(valueOf(probe.currentStatus()), NStatus::denied);
}
