#include "app/app_shell.h"
#include "app/localized_root.h"
#include "app/main_window_controller.h"
#include "app/menu_commands.h"
#include "app_test_support.h"
#include "mainwindow/file_list_model.h"
#include "mainwindow/main_router.h"
#include "platform/localization.h"
#include "platform/user_defaults.h"
#include "platform/uuid_text.h"
#include "support/log_capture.h"
#include "support/test_support.h"
#include "ui/focus_keeper.h"
#include "ui/motion.h"
#include "ui/palette.h"
#include "ui/thumbnails.h"

#include <QClipboard>
#include <QEasingCurve>
#include <QExposeEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

using namespace Tamble;
using namespace Tamble::AppTesting;

namespace {

class MainWindowSizing : public QueueTesting::QueueFixture
{
};

TEST_F(MainWindowSizing, TheWorkSizeIsReadBackOnlyWhenLargeEnough)
{
    MainRouter router;
    MainWindowController controller(queue(), router, defaults());
    const QString key = QString::fromLatin1(MainWindowController::kWorkSizeKey);
    const struct {
        std::optional<QString> stored;
        QSize expected;
    } cases[] = {
        {std::nullopt, QSize(1380, 810)},
        {QStringLiteral("{1000, 600}"), QSize(1000, 600)},
        {QStringLiteral("{780, 388}"), QSize(780, 388)},
        {QStringLiteral("{779, 600}"), QSize(1380, 810)},
        {QStringLiteral("{1000, 387}"), QSize(1380, 810)},
        {QStringLiteral("wide"), QSize(1380, 810)},
    };
    for (const auto &c : cases) {
        if (c.stored)
            defaults().set(key, *c.stored);
        else
            defaults().remove(key);
        EXPECT_EQ(controller.restoredWorkSize(), c.expected) << c.stored.value_or(QStringLiteral("none")).toStdString();
    }
    controller.saveWorkSize(QSize(912, 407));
    EXPECT_EQ(controller.restoredWorkSize(), QSize(912, 407));
}

TEST_F(MainWindowSizing, AStoredSizeReadsAsTheFormItWasWrittenIn)
{
    // The form as a pattern: "{width, height}" with blanks anywhere between the parts.
    const auto byPattern = [](const QString &text) -> std::optional<QSize> {
        static const QRegularExpression form(
            QStringLiteral(R"(^\s*\{\s*(\d+(?:\.\d+)?)\s*,\s*(\d+(?:\.\d+)?)\s*\}\s*$)"));
        const QRegularExpressionMatch match = form.match(text);
        if (!match.hasMatch())
            return std::nullopt;
        return QSize(qRound(match.captured(1).toDouble()), qRound(match.captured(2).toDouble()));
    };
    const QStringList texts{
        QStringLiteral("{1000, 600}"),     QStringLiteral("{1000,600}"),      QStringLiteral(" \t{ 1000 ,\n600 }\r\n"),
        QStringLiteral("{1000.5, 600.4}"), QStringLiteral("{999.5,1.5}"),     QStringLiteral("{1000., 600}"),
        QStringLiteral("{.5, 600}"),       QStringLiteral("{1000, 600}x"),    QStringLiteral("x{1000, 600}"),
        QStringLiteral("{1000 600}"),      QStringLiteral("{-1000, 600}"),    QStringLiteral("{1e3, 600}"),
        QStringLiteral("{1000, 600"),      QStringLiteral("{\uFF11\uFF12, 600}"), QStringLiteral("{1.2.3, 4}"),
        QStringLiteral(""),                QStringLiteral("{}"),              QStringLiteral("{1000, 600}\n"),
        QStringLiteral("{00780, 0388}"),   QStringLiteral("{1000,\u00A0600}"), QStringLiteral("wide"),
    };
    for (const QString &text : texts)
        EXPECT_EQ(MainWindowController::sizeFromText(text), byPattern(text)) << text.toStdString();
}

TEST_F(MainWindowSizing, GrowingToTheWorkSizeCompilesNoPattern)
{
    // A child process starts with none of the pattern library's code resident (pages a mapping
    // only reads are not copied on fork): compiling a pattern there shows in its mapping.
    defaults().set(QString::fromLatin1(MainWindowController::kWorkSizeKey), QStringLiteral("{1000, 600}"));
    MainRouter router;
    MainWindowController controller(queue(), router, defaults());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const qint64 before = Testing::residentKilobytesOf("/libpcre2-16");
        const bool read = controller.restoredWorkSize() == QSize(1000, 600);
        const qint64 grown = Testing::residentKilobytesOf("/libpcre2-16") - before;
        ::_exit(read ? int(std::clamp<qint64>(grown / 4, 0, 100)) : 101);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "pattern code run: at least " << WEXITSTATUS(status) * 4 << " kB";
}

// A window that counts the frames asked of it (update requests) and the exposures it is told of.
class FrameCountingWindow : public QWindow
{
public:
    int updates = 0;
    int exposures = 0;

    // Whether a frame asked for now reaches the window.
    bool showsAFrame()
    {
        const int before = updates;
        QEvent update(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(this, &update);
        return updates > before;
    }

    bool takesAnExposure()
    {
        const int before = exposures;
        QExposeEvent expose(QRegion(QRect(QPoint(), size())));
        QCoreApplication::sendEvent(this, &expose);
        return exposures > before;
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            ++updates;
        return QWindow::event(event);
    }
    void exposeEvent(QExposeEvent *) override { ++exposures; }
};

// The window manager gives a window the size it asked for when it gets to it: a frame drawn before,
// at the old size, would land in the corner of the resized window. No frame is shown meanwhile.
TEST_F(MainWindowSizing, NoFrameIsShownBetweenAskingForASizeAndGettingIt)
{
    MainRouter router;
    MainWindowController controller(queue(), router, defaults());
    FrameCountingWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    controller.adoptWindow(&window);
    // Sizes well inside the test's screen.
    controller.fitWindow(&window, QSize(300, 200));
    ASSERT_TRUE(Testing::waitUntil([&] { return window.size() == QSize(300, 200) && window.showsAFrame(); }));

    controller.fitWindow(&window, QSize(400, 250));
    controller.fitWindow(&window, QSize(450, 300));
    EXPECT_FALSE(window.showsAFrame());
    EXPECT_FALSE(window.takesAnExposure());
    // Sizes that do not end the wait: the first of the two asked for, and one the window manager
    // gave on its own on the way.
    for (const QSize given : {QSize(400, 250), QSize(350, 200)}) {
        QResizeEvent resize(given, window.size());
        QCoreApplication::sendEvent(&window, &resize);
        EXPECT_FALSE(window.showsAFrame()) << given.width() << "x" << given.height();
    }

    ASSERT_TRUE(Testing::waitUntil([&] { return window.size() == QSize(450, 300) && window.showsAFrame(); }));
    EXPECT_TRUE(window.takesAnExposure());
}

// A maximised or full-screen window keeps that state: any size set on it would put it back to
// normal. Its frames go on showing while the queue asks for another size, which it takes once the
// user brings it back.
TEST_F(MainWindowSizing, AWindowFillingTheScreenIsSizedOnlyOnceItIsBack)
{
    for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        SCOPED_TRACE(int(state));
        MainRouter router;
        MainWindowController controller(queue(), router, defaults());
        FrameCountingWindow window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        controller.adoptWindow(&window);
        controller.fitWindow(&window, QSize(300, 200));
        ASSERT_TRUE(Testing::waitUntil([&] { return window.size() == QSize(300, 200) && window.showsAFrame(); }));
        window.setWindowState(state);
        ASSERT_TRUE(Testing::waitUntil([&] { return window.size() != QSize(300, 200); }));
        const QSize filled = window.size();

        controller.fitWindow(&window, QSize(320, 220));
        controller.fitWindowAnimated(&window, QSize(340, 240));
        EXPECT_TRUE(window.showsAFrame());
        ASSERT_TRUE(Testing::waitUntil([&] { return !controller.isResizing(); }));
        Testing::processEvents();
        EXPECT_EQ(window.size(), filled);
        EXPECT_EQ(window.windowState(), state);

        window.setWindowState(Qt::WindowNoState);
        EXPECT_TRUE(Testing::waitUntil([&] { return window.size() == QSize(340, 240) && !controller.isResizing(); }));
        EXPECT_TRUE(window.showsAFrame());
    }
}

// On the desktop a new geometry brings a minimised window back on screen: a window the user
// minimised keeps its size while the queue asks for another, also one that was on its way to a size
// as it was minimised, and takes the last size asked for once it is back.
TEST_F(MainWindowSizing, AMinimisedWindowIsSizedOnlyOnceItIsBack)
{
    MainRouter router;
    MainWindowController controller(queue(), router, defaults());
    QWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    controller.adoptWindow(&window);
    controller.fitWindow(&window, QSize(300, 200));
    ASSERT_TRUE(Testing::waitUntil([&] { return window.size() == QSize(300, 200); }));

    controller.fitWindowAnimated(&window, QSize(520, 340));
    window.setWindowStates(Qt::WindowMinimized);
    Testing::processEvents();
    const QSize minimised = window.size();
    controller.fitWindow(&window, QSize(400, 250));
    controller.fitWindowAnimated(&window, QSize(450, 300));
    ASSERT_TRUE(Testing::waitUntil([&] { return !controller.isResizing(); }));
    Testing::processEvents();
    EXPECT_EQ(window.size(), minimised);
    EXPECT_NE(window.size(), QSize(520, 340)) << "the resize under way stopped";
    EXPECT_TRUE(window.windowStates() & Qt::WindowMinimized);

    window.setWindowStates(Qt::WindowNoState);
    EXPECT_TRUE(Testing::waitUntil([&] { return window.size() == QSize(450, 300) && !controller.isResizing(); }));
}

// A run that ends while the main window is minimised is seen nowhere in the window, even where the
// window system leaves the focus with it: it is not the key window then.
TEST(MainWindowKey, AMinimisedMainWindowIsNotTheKeyWindow)
{
    QWindow window;
    window.setObjectName(QStringLiteral("main"));
    window.show();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(isMainWindowKey());

    window.setWindowStates(Qt::WindowMinimized);
    Testing::processEvents();
    ASSERT_EQ(QGuiApplication::focusWindow(), &window) << "the focus stays, as some window managers leave it";
    EXPECT_FALSE(isMainWindowKey());
}

TEST(WindowFrame, TheFrameIsCentredClampedToTheScreenAndKeptOnIt)
{
    const QMargins titleBar(0, 30, 0, 0);
    const QRect screen(0, 0, 1440, 900);
    const struct {
        const char *what;
        QRect frame;
        QSize content;
        std::optional<QRect> visible;
        std::optional<QRect> expected;
    } cases[] = {
        {"grows about its centre", QRect(400, 100, 480, 726), QSize(780, 500), screen, QRect(250, 198, 780, 530)},
        {"within a point is left alone", QRect(100, 100, 781, 531), QSize(780, 500), screen, std::nullopt},
        {"larger than the screen is clamped", QRect(100, 100, 480, 726), QSize(2000, 1200), screen, QRect(0, 0, 1440, 900)},
        {"dragged off the right edge comes back", QRect(1200, 500, 480, 726), QSize(780, 500), screen,
         QRect(660, 370, 780, 530)},
        {"without a screen nothing clamps", QRect(1200, 500, 480, 726), QSize(2000, 1200), std::nullopt,
         QRect(440, 248, 2000, 1230)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MainWindowController::fittedFrame(c.frame, c.content, titleBar, c.visible), c.expected) << c.what;
}

class MainWindow : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        MainRouter::shared().setPath({});
        MainRouter::shared().closeDrawer();
        // Sizes and places are read at once; the test of the window's motion turns it on.
        Motion::shared().setReduceMotion(true);
    }

    void TearDown() override
    {
        m_shell.reset();
        MainRouter::shared().setPath({});
        MainRouter::shared().closeDrawer();
        Motion::shared().setReduceMotion(false);
        ShellFixture::TearDown();
    }

    AppShell &launch()
    {
        setOnboardingCompleted(true);
        defaults().set(QStringLiteral("tamble.revealAfterConvert"), false);
        AppServices services = recorders();
        services.confirmStopRun = {};
        m_shell = std::make_unique<AppShell>(queue(), defaults(), services, QDBusConnection(QStringLiteral("no-bus")));
        m_shell->delegate().maintenanceDelay = std::chrono::milliseconds(0);
        EXPECT_TRUE(m_shell->launch({}));
        EXPECT_TRUE(Testing::waitUntil([&] { return window() && window()->isVisible() && m_shell->delegate().appUIInstalled(); }));
        return *m_shell;
    }

    QQuickWindow *window() const { return qobject_cast<QQuickWindow *>(m_shell->mainWindow()); }

    // The item of that name in the window's visual tree, a visible one first.
    QQuickItem *item(const char *name) const
    {
        if (!window())
            return nullptr;
        QQuickItem *hidden = nullptr;
        QList<QQuickItem *> pending{window()->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem *next = pending.takeFirst();
            if (next->objectName() == QLatin1StringView(name)) {
                if (next->isVisible())
                    return next;
                hidden = hidden ? hidden : next;
            }
            pending.append(next->childItems());
        }
        return hidden;
    }
    // Plans the photo's one output into /proc, which takes no new file even from root.
    void planOutputIntoProc(const QString &photo)
    {
        ConversionJob job;
        job.id = QUuid::createUuid();
        job.output.url = QUrl::fromLocalFile(QStringLiteral("/proc/Tamble/a.png"));
        ConversionPlanner::Previews answer;
        answer[ConversionPlanner::standardizedURL(url(photo))][queue().groups().first().targetIDs.first()] =
            QueueItemPreview::job(job);
        queue().applyPlan(answer);
        Testing::processEvents();
    }
    bool shown(const char *name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    QObject *command(const char *name) const
    {
        return window() ? window()->findChild<QObject *>(QString::fromLatin1(name)) : nullptr;
    }

    void click(QQuickItem *target)
    {
        ASSERT_TRUE(target);
        // Clicked where it comes to rest: a notice slides in and the window grows to its work size.
        QPointF centre(-1, -1);
        Testing::waitUntil([&] {
            const QPointF now = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
            const bool still = now == centre && !window()->contentItem()->size().isEmpty();
            centre = now;
            QTest::qWait(still ? 0 : 30);
            return still;
        }, 2000);
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
        Testing::processEvents();
    }

    void activate()
    {
        window()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    }

    // Everything drawn in the menu's items.
    static QList<QQuickItem *> menuTexts(QObject *menu)
    {
        QList<QQuickItem *> found;
        const int count = menu->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
            if (item)
                found += item->findChildren<QQuickItem *>();
        }
        return found;
    }

    std::unique_ptr<AppShell> m_shell;
};

} // namespace

TEST_F(MainWindow, AnEmptyQueueShowsTheWellAndWorkShowsTheListAndRunBarAtTheWorkSize)
{
    launch();
    defaults().set(QString::fromLatin1(MainWindowController::kWorkSizeKey), QStringLiteral("{790, 420}"));
    EXPECT_TRUE(shown("main.toolbar"));
    EXPECT_TRUE(shown("main.drop.zone"));
    EXPECT_TRUE(shown("main.browse_folder")) << "folders can be chosen too";
    EXPECT_FALSE(shown("main.split"));
    EXPECT_EQ(window()->size(), QSize(480, 696)) << "compact without work";
    EXPECT_EQ(window()->minimumSize(), QSize(480, 360));

    queue().intake({url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg")))});
    ASSERT_TRUE(settle());
    Testing::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(item("main.drop.zone"), nullptr) << "a shown batch keeps no hidden well";
    EXPECT_EQ(item("main.browse_folder"), nullptr);
    EXPECT_TRUE(shown("main.split"));
    EXPECT_TRUE(shown("main.queue"));
    EXPECT_TRUE(Testing::waitUntil([&] { return shown("main.job.image"); }));
    EXPECT_TRUE(shown("main.run.bar"));
    EXPECT_TRUE(shown("main.run_button"));
    EXPECT_EQ(window()->minimumSize(), QSize(780, 388));
    EXPECT_EQ(window()->size(), QSize(790, 420)) << "the remembered work size";

    // Ending the work keeps the size the user gave the window, and the drawer closes.
    window()->resize(800, 450);
    Testing::processEvents();
    MainRouter::shared().toggleDrawer(queue().groups().first().key);
    Testing::processEvents();
    EXPECT_TRUE(shown("main.inspector"));
    queue().clear();
    Testing::processEvents();
    EXPECT_EQ(MainRouter::shared().drawerIdentifier(), QString());
    EXPECT_EQ(defaults().stringValue(QString::fromLatin1(MainWindowController::kWorkSizeKey)), QStringLiteral("{800, 450}"));
    EXPECT_EQ(window()->size(), QSize(480, 696));
    EXPECT_TRUE(shown("main.drop.zone"));
    EXPECT_TRUE(shown("main.browse_folder"));
}

// A batch taken in is planned and shown first: the rows' thumbnails and the plan's size samples wait
// until the window has drawn the plan, then follow.
TEST_F(MainWindow, RowThumbnailsAndSizeSamplesStartOnlyOnceTheWindowHasDrawnThePlan)
{
    launch();
    ThumbnailCache::clear();
    QList<QUrl> photos;
    for (int i = 1; i <= 3; ++i)
        photos << url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("p%1.jpg").arg(i)));
    const auto sized = [&] { return QueueTesting::sizedOutputs(queue()); };
    // What stands when the plan is taken in, before the window has drawn it.
    bool planned = false;
    bool heldAtPlan = false;
    int sizedAtPlan = -1;
    int framesAfterPlan = 0;
    QObject::connect(&queue(), &QueueModel::isPlanningChanged, window(), [&] {
        if (queue().isPlanning() || planned || queue().jobCount() < 3)
            return;
        planned = true;
        heldAtPlan = ThumbnailLoader::shared().isHeld();
        sizedAtPlan = sized();
    });
    int framesAtSizes = -1;
    QObject::connect(window(), &QQuickWindow::frameSwapped, window(), [&] { framesAfterPlan += planned ? 1 : 0; });
    QObject::connect(&queue(), &QueueModel::itemsChanged, window(), [&] {
        if (framesAtSizes < 0 && sized() > 0)
            framesAtSizes = framesAfterPlan;
    });
    queue().intake(photos);
    ASSERT_TRUE(Testing::waitUntil([&] { return planned; }));
    EXPECT_TRUE(heldAtPlan) << "the row thumbnails were let go before the plan was drawn";
    EXPECT_EQ(sizedAtPlan, 0);
    // Once drawn, the thumbnails are made and the sizes sampled.
    ASSERT_TRUE(settle());
    EXPECT_GT(framesAtSizes, 0) << "the sizes came before a frame showed the plan";
    EXPECT_FALSE(ThumbnailLoader::shared().isHeld());
    EXPECT_EQ(sized(), 3);
    EXPECT_TRUE(Testing::waitUntil([&] { return ThumbnailCache::image(photos.first()).has_value(); }))
        << "the rows' thumbnails came";
}

// The frame that lets the rows' thumbnails and the size samples go shows the plan as it stays: the
// run button that the plan enabled has faded to its colour. A frame drawn as the fade starts is not
// it: work let go then takes the processor the fade's frames need, and on a busy machine Convert is
// long on its way while photos are decoded.
TEST_F(MainWindow, WaitingWorkGoesWithAFrameThatShowsTheEnabledRunButtonInItsColour)
{
    launch();
    defaults().set(QString::fromLatin1(MainWindowController::kWorkSizeKey), QStringLiteral("{790, 420}"));
    Motion::shared().setReduceMotion(false);
    // A batch planned once the window stands at its work size, with Convert off: all it shows is a
    // file that cannot be converted.
    const QString broken = work(QStringLiteral("broken.jpg"));
    QDir().mkpath(work());
    Testing::writeFile(broken, QByteArray("not a picture"));
    queue().intake({url(broken)});
    ASSERT_TRUE(settle());
    ASSERT_TRUE(Testing::waitUntil([&] {
        return window()->size() == QSize(790, 420) && !ThumbnailLoader::shared().isHeld() && item("main.run_button")
            && !item("main.run_button")->isEnabled();
    }));
    // Enough photos that their plan takes a while, as a camera's folder's does.
    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("p0.jpg"));
    QList<QUrl> photos{url(photo)};
    for (int i = 1; i < 400; ++i) {
        const QString named = QFileInfo(photo).dir().filePath(QStringLiteral("p%1.jpg").arg(i));
        ASSERT_EQ(::link(QFile::encodeName(photo).constData(), QFile::encodeName(named).constData()), 0);
        photos << url(named);
    }
    const auto fill = [&]() -> QQuickItem * {
        QQuickItem *button = item("main.run_button");
        return button ? button->property("background").value<QQuickItem *>() : nullptr;
    };
    // The run button as the frame last synchronised shows it: enabled, and its fill's colour.
    std::optional<std::pair<bool, QColor>> drawn;
    QObject::connect(
        window(), &QQuickWindow::beforeSynchronizing, window(),
        [&] {
            if (QQuickItem *shown = fill())
                drawn = std::pair(item("main.run_button")->isEnabled(), shown->property("color").value<QColor>());
        },
        Qt::DirectConnection);
    bool held = false;
    std::optional<std::pair<bool, QColor>> atRelease;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, window(), [&] {
        const bool now = ThumbnailLoader::shared().isHeld();
        if (held && !now && !atRelease)
            atRelease = drawn.value_or(std::pair(false, QColor()));
        held = now;
    });
    watch.start();
    queue().intake(photos);
    ASSERT_TRUE(Testing::waitUntil([&] { return atRelease.has_value(); }));
    watch.stop();
    ASSERT_TRUE(settle());
    ASSERT_NE(fill(), nullptr);
    const QColor settled = item("main.run_button")->property("fillColor").value<QColor>();
    EXPECT_TRUE(Testing::waitUntil([&] { return fill()->property("color").value<QColor>() == settled; }));
    EXPECT_TRUE(atRelease->first) << "the work went before a frame showed Convert enabled";
    EXPECT_EQ(atRelease->second, settled) << "the work went with a frame that shows Convert on its way to its colour";
}

// The first batch arrives while the window grows to its work size with its spring: the rows'
// thumbnails and the plan's size samples wait until it has grown and drawn the plan there, taking
// no processor from the growth. A window out of sight draws no frame: there they go as soon as the
// plan is in.
TEST_F(MainWindow, RowThumbnailsAndSizeSamplesWaitForTheGrownWindowOrGoAtOnceOutOfSight)
{
    launch();
    defaults().set(QString::fromLatin1(MainWindowController::kWorkSizeKey), QStringLiteral("{790, 420}"));
    Motion::shared().setReduceMotion(false);
    QList<QUrl> photos;
    for (int i = 1; i <= 3; ++i)
        photos << url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("p%1.jpg").arg(i)));
    const auto sized = [&] { return QueueTesting::sizedOutputs(queue()); };

    ThumbnailCache::clear();
    std::optional<QSize> sizeAtSizes;
    std::optional<QSize> sizeAtThumbnail;
    QObject::connect(&queue(), &QueueModel::itemsChanged, window(), [&] {
        if (!sizeAtSizes && sized() > 0)
            sizeAtSizes = window()->size();
    });
    queue().intake(photos);
    ASSERT_TRUE(Testing::waitUntil([&] {
        if (!sizeAtThumbnail && ThumbnailCache::image(photos.first()))
            sizeAtThumbnail = window()->size();
        return sizeAtSizes && sizeAtThumbnail;
    }));
    EXPECT_EQ(*sizeAtSizes, QSize(790, 420)) << "the sizes were sampled while the window grew";
    EXPECT_EQ(*sizeAtThumbnail, QSize(790, 420)) << "a thumbnail was made while the window grew";

    queue().clear();
    ASSERT_TRUE(Testing::waitUntil([&] { return window()->size() == QSize(480, 696); }));
    ThumbnailCache::clear();
    window()->hide();
    bool planned = false;
    QObject::connect(&queue(), &QueueModel::isPlanningChanged, window(), [&] {
        planned = planned || (!queue().isPlanning() && queue().jobCount() == 3);
    });
    queue().intake(photos);
    ASSERT_TRUE(Testing::waitUntil([&] { return planned; }));
    Testing::processEvents();
    EXPECT_FALSE(ThumbnailLoader::shared().isHeld()) << "the thumbnails waited for a frame that does not come";
    EXPECT_TRUE(Testing::waitUntil([&] { return sized() == 3; }));
}

// As work comes the window grows to the work size with its spring, its least size held to the
// drop well's until it has grown (a larger least size at once would make it jump); as work ends it
// shrinks back the same way.
TEST_F(MainWindow, TheWindowMovesToItsNewSizeAsWorkComesAndGoes)
{
    launch();
    defaults().set(QString::fromLatin1(MainWindowController::kWorkSizeKey), QStringLiteral("{790, 420}"));
    Motion::shared().setReduceMotion(false);
    QList<QSize> sizesWhenTheLeastSizeChanged;
    QObject::connect(window(), &QWindow::minimumWidthChanged, window(), [&] {
        sizesWhenTheLeastSizeChanged.append(window()->size());
    });

    queue().intake({url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg")))});
    ASSERT_TRUE(Testing::waitUntil([&] { return window()->size() == QSize(790, 420); }));
    ASSERT_TRUE(Testing::waitUntil([&] { return window()->minimumSize() == QSize(780, 388); }));
    EXPECT_EQ(sizesWhenTheLeastSizeChanged, QList<QSize>{QSize(790, 420)}) << "raised once the window had grown";

    queue().clear();
    EXPECT_EQ(window()->minimumSize(), QSize(480, 360)) << "lowered before it shrinks";
    EXPECT_EQ(window()->size(), QSize(790, 420)) << "it moves there, from where it was";
    ASSERT_TRUE(Testing::waitUntil([&] { return window()->size() == QSize(480, 696); }));
    EXPECT_EQ(defaults().stringValue(QString::fromLatin1(MainWindowController::kWorkSizeKey)), QStringLiteral("{790, 420}"));
}

// A change of screen fades: the history comes in over the queue, which goes out with it, with an
// ease in and out of 0.22 s, and back; the screen that closes stays, as it was, until it has faded
// out. With reduced motion the screens change at once.
TEST_F(MainWindow, AChangeOfScreenFadesUnlessMotionIsReduced)
{
    launch();
    QQuickItem *body = item("main.body");
    ASSERT_TRUE(body);
    QQuickItem *queueScreen = body->parentItem()->childItems().constFirst();
    ASSERT_EQ(queueScreen->objectName(), QStringLiteral("main.queue"));
    ASSERT_TRUE(item("main.view"));
    auto *fade = item("main.view")->property("routeFade").value<QObject *>();
    ASSERT_TRUE(fade);
    const QQmlListReference parts(fade, "animations");
    ASSERT_EQ(parts.count(), 2);
    for (qsizetype i = 0; i < parts.count(); ++i) {
        const QObject *part = parts.at(i);
        EXPECT_EQ(part->property("duration").toInt(), 220);
        EXPECT_EQ(part->property("easing").value<QEasingCurve>().type(), QEasingCurve::InOutQuad);
    }
    const auto between = [](QQuickItem *screen) { return screen->opacity() > 0 && screen->opacity() < 1; };

    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        Motion::shared().setReduceMotion(reduced);
        MainRouter::shared().showHistory();
        if (reduced) {
            EXPECT_EQ(body->opacity(), 1);
            EXPECT_FALSE(queueScreen->isVisible());
        } else {
            EXPECT_TRUE(fade->property("running").toBool());
            ASSERT_TRUE(Testing::waitUntil([&] { return between(body) && between(queueScreen); }))
                << "both show while the history comes in";
            ASSERT_TRUE(Testing::waitUntil([&] { return body->opacity() == 1 && !queueScreen->isVisible(); }));
        }
        EXPECT_TRUE(shown("history.screen"));

        MainRouter::shared().removeLast();
        if (reduced) {
            EXPECT_EQ(queueScreen->opacity(), 1);
            EXPECT_FALSE(body->property("active").toBool());
        } else {
            ASSERT_TRUE(Testing::waitUntil([&] { return between(body) && between(queueScreen); }));
            EXPECT_TRUE(shown("history.screen")) << "it stays while it fades out";
            EXPECT_FALSE(body->isEnabled()) << "and takes nothing meanwhile";
            ASSERT_TRUE(Testing::waitUntil([&] { return !body->property("active").toBool(); }));
            EXPECT_EQ(queueScreen->opacity(), 1);
        }
        EXPECT_TRUE(shown("main.drop.zone"));
    }
}

// The dashed outline of a drag over the window is a window-sized picture: it is made while files
// are dragged over the window, and let go when they leave, not kept (and redrawn at every new
// window size) all the time. Neither it nor the drop card's outline is a 2D canvas, which would
// cost the first frame a script context, a paint of its own and a shared texture.
TEST_F(MainWindow, TheDragOutlineIsMadeOnlyWhileFilesAreDraggedOverTheWindow)
{
    launch();
    const auto outline = [&] {
        QQuickItem *loader = item("main.drop.outline");
        return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
    };
    const auto canvases = [&] {
        int found = 0;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            found += item->inherits("QQuickCanvasItem") ? 1 : 0;
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(window()->contentItem());
        return found;
    };
    ASSERT_TRUE(item("main.drop.outline"));
    EXPECT_TRUE(shown("main.drop.zone"));
    EXPECT_EQ(canvases(), 0) << "the empty window";
    queue().intake({url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg")))});
    ASSERT_TRUE(settle());
    Testing::processEvents();
    EXPECT_FALSE(outline()) << "no drag yet";

    QMimeData data;
    data.setUrls({url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("b.jpg")))});
    const QPoint at(200, 150);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window(), &move);
    EXPECT_TRUE(Testing::waitUntil([&] { return outline() != nullptr; }));
    EXPECT_TRUE(shown("main.drop.highlight"));
    EXPECT_FALSE(outline()->inherits("QQuickCanvasItem"));

    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(window(), &leave);
    EXPECT_TRUE(Testing::waitUntil([&] { return outline() == nullptr; })) << "let go once the files left";
}

// What an empty window does not show is neither made nor loaded with it: the folder bar comes with
// the first folder the queue takes in, the stop and quit questions the first time they are asked.
TEST_F(MainWindow, TheFolderBarAndTheQuestionsAreMadeWhenFirstWanted)
{
    launch();
    EXPECT_FALSE(item("main.folders"));
    EXPECT_FALSE(window()->findChild<QObject *>(QStringLiteral("quit.running")));
    EXPECT_FALSE(window()->findChild<QObject *>(QStringLiteral("main.stop.confirm")));

    const QString photo = place(QStringLiteral("intake/photo.jpg"), QStringLiteral("Trip/a.jpg"));
    queue().intake({url(QFileInfo(photo).path())});
    ASSERT_TRUE(settle());
    EXPECT_TRUE(Testing::waitUntil([&] { return shown("main.folders"); }));
    EXPECT_TRUE(shown("main.folder.Trip"));
    EXPECT_TRUE(shown("main.split"));
}

// Nor is what the empty window hides: the notice over the queue, the summary of files dragged over
// the window, and Back with the covering screen's title each come from a file of their own the first
// time they show, and stay (hidden) once made.
TEST_F(MainWindow, TheNoticeTheDragSummaryAndBackAreMadeWhenFirstShown)
{
    launch();
    for (const char *name : {"main.notice.text", "main.drop.summary", "main.back", "main.toolbar.title"})
        EXPECT_FALSE(item(name)) << name << " made with the empty window";

    queue().setUndoConfirmation(QStringLiteral("3 files moved to the Trash"));
    ASSERT_TRUE(Testing::waitUntil([&] { return shown("main.notice.undone"); }));
    EXPECT_EQ(item("main.notice.text")->property("text").toString(), QStringLiteral("3 files moved to the Trash"));
    queue().setUndoConfirmation(std::nullopt);
    EXPECT_TRUE(Testing::waitUntil([&] { return !shown("main.notice.slot"); }));
    EXPECT_TRUE(item("main.notice.text")) << "kept once made";
    queue().setUndoNotice(QStringLiteral("2 files could not be moved"));
    ASSERT_TRUE(Testing::waitUntil([&] { return shown("main.notice.undo"); })) << "shown again";
    EXPECT_EQ(item("main.notice.text")->property("text").toString(), QStringLiteral("2 files could not be moved"));

    QMimeData data;
    data.setUrls({url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg")))});
    const QPoint at(200, 150);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window(), &move);
    ASSERT_TRUE(Testing::waitUntil([&] { return shown("main.drop.summary"); }));
    EXPECT_FALSE(item("main.drop.summary")->property("text").toString().isEmpty()) << "says what is dragged";
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(window(), &leave);
    EXPECT_TRUE(Testing::waitUntil([&] { return !shown("main.drop.summary"); }));

    MainRouter::shared().showHistory();
    ASSERT_TRUE(Testing::waitUntil([&] { return shown("main.back"); }));
    EXPECT_EQ(item("main.toolbar.title")->property("text").toString(), localized("history.window.title"));
    MainRouter::shared().setPath({});
    EXPECT_TRUE(Testing::waitUntil([&] { return !shown("main.back"); }));
    EXPECT_TRUE(item("main.back")) << "kept once made";
}

TEST_F(MainWindow, HistoryOpensFromTheToolbarAndTheMenuAndEscapeAndDropsReturnToTheQueue)
{
    launch();
    QObject *history = command("menu.history");
    ASSERT_TRUE(history);
    EXPECT_TRUE(history->property("enabled").toBool());
    QMetaObject::invokeMethod(history, "trigger");
    EXPECT_EQ(MainRouter::shared().currentKind(), QStringLiteral("history"));
    Testing::processEvents();
    EXPECT_TRUE(shown("history.screen"));
    EXPECT_FALSE(shown("main.drop.zone"));
    EXPECT_TRUE(shown("main.back"));

    activate();
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_EQ(MainRouter::shared().depth(), 0);
    Testing::processEvents();
    EXPECT_TRUE(shown("main.drop.zone"));

    click(item("main.toolbar.history"));
    EXPECT_EQ(MainRouter::shared().currentKind(), QStringLiteral("history"));
    // A drop onto the history takes the files in and shows the queue.
    shellPart<MainWindowController>(*m_shell, "mainWindowController")->drop({url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg")))});
    EXPECT_EQ(MainRouter::shared().depth(), 0);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(Testing::waitUntil([&] { return shown("main.job.image"); }));

    // Escape closes the drawer; with nothing to escape the key is left alone.
    MainRouter::shared().toggleDrawer(queue().groups().first().key);
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_FALSE(MainRouter::shared().drawer().has_value());
    ASSERT_TRUE(command("main.escape"));
    EXPECT_FALSE(command("main.escape")->property("enabled").toBool()) << "nothing left to escape";

    // The interface's tear-down leaves no screen over the queue.
    MainRouter::shared().showHistory();
    setOnboardingCompleted(false);
    m_shell->delegate().tearDownAppUI();
    EXPECT_EQ(MainRouter::shared().depth(), 0);
}

TEST_F(MainWindow, AComparisonOfAnItemThatLeftTheQueueGoesAwayByItself)
{
    launch();
    queue().intake({url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg")))});
    ASSERT_TRUE(settle());
    const QueueItem item = queue().items().first();
    shellPart<MainWindowController>(*m_shell, "mainWindowController")->fileList()->compare(item.id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(MainRouter::shared().currentKind(), QStringLiteral("compare"));
    EXPECT_EQ(MainRouter::shared().currentTitle(), QStringLiteral("a.jpg"));
    Testing::processEvents();
    EXPECT_TRUE(shown("compare.panel"));
    EXPECT_EQ(this->item("main.toolbar.title")->property("text").toString(), QStringLiteral("a.jpg"));

    MainRouter::shared().showHistory();
    MainRouter::shared().pushCompare(item.id.toString(QUuid::WithoutBraces), QStringLiteral("a.jpg"));
    queue().removeItems({item.id});
    ASSERT_TRUE(Testing::waitUntil([] { return MainRouter::shared().currentKind() == QStringLiteral("history"); }));
    EXPECT_EQ(MainRouter::shared().depth(), 1) << "only the comparison went";
}

TEST_F(MainWindow, NoticesShowOneAtATimeInTheirOrder)
{
    launch();
    EXPECT_FALSE(shown("main.notice.slot"));
    queue().setUndoConfirmation(QStringLiteral("3 files moved to the Trash"));
    Testing::processEvents();
    EXPECT_TRUE(shown("main.notice.undone"));
    queue().setUndoNotice(QStringLiteral("2 files could not be moved"));
    Testing::processEvents();
    EXPECT_FALSE(shown("main.notice.undone"));
    ASSERT_TRUE(shown("main.notice.undo"));
    EXPECT_EQ(item("main.notice.text")->property("text").toString(), QStringLiteral("2 files could not be moved"));
    click(item("main.notice.dismiss"));
    EXPECT_FALSE(queue().undoNotice().has_value());
    Testing::processEvents();
    EXPECT_TRUE(shown("main.notice.undone"));
}

TEST_F(MainWindow, TheFolderAccessNoticeNamesTheFolderThatTakesNoFileAndLooksAgain)
{
    launch();
    const QString photo = place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg"));
    queue().intake({url(photo)});
    ASSERT_TRUE(settle());
    EXPECT_FALSE(shown("main.notice.no_access"));

    // An output planned into /proc, which takes no new file even from root; its folder is still to
    // be made, so the notice names the one that refuses.
    planOutputIntoProc(photo);
    ASSERT_TRUE(shown("main.notice.no_access"));
    EXPECT_EQ(item("main.notice.text")->property("text").toString(), localized("main.notice.unwritable %@", QStringLiteral("/proc")));
    QSignalSpy looks(&queue(), &QueueModel::folderAccessChanged);
    click(item("main.notice.retry_access"));
    EXPECT_EQ(looks.count(), 1);
    EXPECT_TRUE(shown("main.notice.no_access")) << "the folder still refuses";
}

TEST_F(MainWindow, ASourceThatCouldNotBeReadRaisesTheFolderAccessNoticeAndTryAgainTakesItInAgain)
{
    launch();
    const QString photo = place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg"));
    // A path that goes through a file fails to be read, for root as for anyone.
    const QUrl unreadable = url(photo + QStringLiteral("/inner.jpg"));
    queue().intake({url(photo), unreadable});
    ASSERT_TRUE(settle());
    ASSERT_EQ(queue().items().size(), 2);
    ASSERT_FALSE(queue().items().last().isPlannable);
    const QUuid skippedID = queue().items().last().id;
    ASSERT_TRUE(shown("main.notice.no_access"));
    EXPECT_EQ(item("main.notice.text")->property("text").toString(), localized("main.notice.unreadable"));

    // Both kinds at once: the photo's output planned into /proc; the folder is what the notice names.
    planOutputIntoProc(photo);
    EXPECT_EQ(item("main.notice.text")->property("text").toString(), localized("main.notice.unwritable %@", QStringLiteral("/proc")));

    QSignalSpy looks(&queue(), &QueueModel::folderAccessChanged);
    click(item("main.notice.retry_access"));
    EXPECT_EQ(looks.count(), 1) << "the folders are probed afresh";
    ASSERT_TRUE(settle());
    ASSERT_EQ(queue().items().size(), 2);
    EXPECT_EQ(queue().items().last().source.url, unreadable);
    EXPECT_NE(queue().items().last().id, skippedID) << "taken in anew";
    EXPECT_TRUE(shown("main.notice.no_access")) << "the file still cannot be read";
}

TEST_F(MainWindow, CtrlVPastesFileAddressesUnlessATextFieldHasTheFocus)
{
    launch();
    activate();
    const QString a = place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg"));
    const QString b = place(QStringLiteral("intake/photo.jpg"), QStringLiteral("b.jpg"));
    auto *data = new QMimeData;
    data->setUrls({url(a), url(b)});
    QGuiApplication::clipboard()->setMimeData(data);
    MainRouter::shared().showHistory();

    QTest::keyClick(window(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(Testing::waitUntil([&] { return !queue().items().isEmpty(); }, 300)) << "Shift+Ctrl+V is not the paste key";
    QTest::keyClick(window(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(Testing::waitUntil([&] { return queue().items().size() == 2; }));
    EXPECT_EQ(MainRouter::shared().depth(), 0) << "the queue shows";
    // The focus moves from the drop well that went away to the file list as a whole, not onto a
    // button, and shows its ring there.
    const auto inList = [&] {
        for (QQuickItem *at = window()->activeFocusItem(); at; at = at->parentItem())
            if (at->objectName() == QLatin1StringView("main.queue.list"))
                return true;
        return false;
    };
    const auto onList = [&] {
        QQuickItem *focused = window()->activeFocusItem();
        return focused && focused->objectName() == QLatin1StringView("main.queue") && !focused->inherits("QQuickLoader");
    };
    EXPECT_TRUE(Testing::waitUntil(onList));
    ASSERT_TRUE(window()->activeFocusItem());
    EXPECT_TRUE(FocusKeeper::showsRing(window()->activeFocusItem()));
    EXPECT_TRUE(window()->activeFocusItem()->findChild<QQuickItem *>(QStringLiteral("focusRing"))->isVisible());
    ASSERT_TRUE(settle());
    Testing::processEvents();
    // The first Tab goes on into the list, to its first control as it reads (the group's header),
    // not back to the toolbar.
    QTest::keyClick(window(), Qt::Key_Tab);
    Testing::processEvents();
    ASSERT_TRUE(window()->activeFocusItem());
    EXPECT_EQ(window()->activeFocusItem()->objectName(), QStringLiteral("main.job.image.toggle"));
    EXPECT_TRUE(inList());
    // Shift+Tab from the list goes to the control above it, in the toolbar.
    item("main.queue.list")->forceActiveFocus();
    QTest::keyClick(window(), Qt::Key_Backtab, Qt::ShiftModifier);
    Testing::processEvents();
    const auto inToolbar = [&] {
        for (QQuickItem *at = window()->activeFocusItem(); at; at = at->parentItem())
            if (at->objectName() == QLatin1StringView("main.toolbar"))
                return true;
        return false;
    };
    ASSERT_TRUE(window()->activeFocusItem());
    EXPECT_TRUE(inToolbar()) << window()->activeFocusItem()->objectName().toStdString();

    // A focused text field keeps its paste.
    queue().clear();
    Testing::processEvents();
    QQmlComponent field(qmlEngine(m_shell->mainWindow()));
    field.setData("import QtQuick\nTextInput { width: 100; height: 20 }", QUrl());
    auto *input = qobject_cast<QQuickItem *>(field.create());
    ASSERT_TRUE(input);
    input->setParentItem(window()->contentItem());
    input->forceActiveFocus();
    QTest::keyClick(window(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_FALSE(Testing::waitUntil([&] { return !queue().items().isEmpty(); }, 300));
    delete input;

    // The Edit menu's Paste does the same.
    QObject *paste = command("menu.paste");
    ASSERT_TRUE(paste);
    QMetaObject::invokeMethod(paste, "trigger");
    EXPECT_TRUE(Testing::waitUntil([&] { return queue().items().size() == 2; }));
}

// A screen over the queue (the history, a past run, a comparison) takes no command of the queue, by
// key or menu: Ctrl+BackSpace and Ctrl+Z there leave the queue and the last run as they are, and
// their menu items show as unavailable. Back over the queue, the same keys act.
TEST_F(MainWindow, TheQueuesCommandsActOnlyWhileTheQueueShows)
{
    launch();
    activate();
    shellPart<MainWindowController>(*m_shell, "mainWindowController")->drop({url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg")))});
    ASSERT_TRUE(settle());
    QObject *clear = command("menu.clear_queue");
    QObject *undo = command("menu.undo");
    ASSERT_TRUE(clear && undo);
    ASSERT_TRUE(clear->property("enabled").toBool());
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(finishRun());
    ASSERT_TRUE(queue().latestUndoableBatchID().has_value());
    ASSERT_TRUE(undo->property("enabled").toBool());
    const QUuid item = queue().items().first().id;

    const struct
    {
        const char *what;
        std::function<void()> cover;
    } screens[] = {
        {"a comparison", [&] { MainRouter::shared().pushCompare(UuidText::text(item), QStringLiteral("a.jpg")); }},
        {"the history", [&] { QTest::keyClick(window(), Qt::Key_Y, Qt::ControlModifier); }},
        {"a past run", [&] { MainRouter::shared().pushHistoryRun(UuidText::text(*queue().latestUndoableBatchID()), QStringLiteral("run")); }},
    };
    for (const auto &screen : screens) {
        SCOPED_TRACE(screen.what);
        screen.cover();
        ASSERT_TRUE(MainRouter::shared().coversQueue());
        Testing::processEvents();
        EXPECT_FALSE(clear->property("enabled").toBool());
        EXPECT_FALSE(undo->property("enabled").toBool());
        QTest::keyClick(window(), Qt::Key_Backspace, Qt::ControlModifier);
        QTest::keyClick(window(), Qt::Key_Z, Qt::ControlModifier);
        QMetaObject::invokeMethod(clear, "trigger");
        shellPart<AppMenuCommands>(*m_shell, "menuCommands")->clearQueue();
        shellPart<AppMenuCommands>(*m_shell, "menuCommands")->undo();
        Testing::processEvents();
        EXPECT_EQ(queue().items().size(), 1) << "the covered queue was cleared";
        EXPECT_TRUE(queue().latestUndoableBatchID().has_value()) << "the run was undone under the screen";
        MainRouter::shared().setPath({});
        Testing::processEvents();
        EXPECT_TRUE(clear->property("enabled").toBool());
        EXPECT_TRUE(undo->property("enabled").toBool());
    }

    // Over the queue the keys are the queue's again.
    QTest::keyClick(window(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_TRUE(Testing::waitUntil([&] { return queue().items().isEmpty(); }));
}

TEST_F(MainWindow, EscapeDuringARunAsksBeforeItStops)
{
    QueueTesting::HeldWork held;
    holdRuns(held);
    launch();
    activate();
    queue().intake({url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg"))),
                    url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("b.jpg")))});
    ASSERT_TRUE(settle());
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(Testing::waitUntil([&] { return queue().phase().isRunning(); }));

    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(Testing::waitUntil([&] { return shown("main.stop.keep"); }));
    EXPECT_TRUE(queue().phase().isRunning()) << "one Escape only asks";
    // Asked by a key, it is answered by keys: the safe answer holds the focus, and shows it.
    ASSERT_TRUE(Testing::waitUntil([&] { return item("main.stop.keep")->property("activeFocus").toBool(); }));
    EXPECT_TRUE(item("main.stop.keep")->property("visualFocus").toBool());
    EXPECT_EQ(item("main.stop.keep")->property("fillColor").value<QColor>(), Palette::accentFill().light);
    click(item("main.stop.keep"));
    ASSERT_TRUE(Testing::waitUntil([&] { return !shown("main.stop.keep"); }));
    EXPECT_TRUE(queue().phase().isRunning());

    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(Testing::waitUntil([&] { return shown("main.stop.confirm_stop"); }));
    click(item("main.stop.confirm_stop"));
    held.open();
    ASSERT_TRUE(finishRun());
    ASSERT_NE(queue().phase().report(), nullptr);
    EXPECT_TRUE(queue().phase().report()->cancelled);
}

TEST_F(MainWindow, ALiveLanguageSwitchLeavesEveryWindowWithoutABindingLoop)
{
    launch();
    shellPart<AppMenuCommands>(*m_shell, "menuCommands")->showPresets();
    shellPart<AppMenuCommands>(*m_shell, "menuCommands")->openSettings(QString());
    Testing::processEvents();
    Testing::LogCapture log;
    QStringList languages = supportedLanguageCodes();
    languages.removeAll(QStringLiteral("en"));
    languages.append(QStringLiteral("en"));
    for (const QString &language : languages) {
        UserDefaults::standard().set(QStringLiteral("tamble.uiLanguage"), language);
        LocalizedRoot::shared().evaluateLanguage();
        Testing::processEvents();
    }
    QStringList loops;
    for (const Testing::LogCapture::Message &message : log.messages()) {
        if (message.text.contains(u"Binding loop"))
            loops.append(message.text);
    }
    EXPECT_TRUE(loops.isEmpty()) << loops.join(u'\n').toStdString();
}

TEST_F(MainWindow, MenuItemsAreMadeWhenAMenuFirstOpensAndShortcutsWorkBefore)
{
    launch();
    activate();
    const char *menus[] = {"menu.bar.file", "menu.bar.edit", "menu.bar.view", "menu.bar.help"};
    for (const char *name : menus) {
        QObject *menu = command(name);
        ASSERT_TRUE(menu) << name;
        EXPECT_EQ(menu->property("count").toInt(), 0) << name << ": only the title is made with the window";
    }
    // A command's shortcut works while its menu was never opened, and does not make the menu.
    QTest::keyClick(window(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(MainRouter::shared().currentKind(), QStringLiteral("history"));
    EXPECT_EQ(command("menu.bar.view")->property("count").toInt(), 0);
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_EQ(MainRouter::shared().depth(), 0);

    // The title's Alt+letter opens the menu with its items, separators in their places.
    QObject *file = command("menu.bar.file");
    QTest::keyClick(window(), Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(Testing::waitUntil([&] { return file->property("opened").toBool(); }));
    const QStringList expected = {QStringLiteral("menu.add_files"), QStringLiteral("menu.add_folder"), QString(),
                                  QStringLiteral("menu.settings"), QStringLiteral("menu.presets"), QString(),
                                  QStringLiteral("menu.quit")};
    QStringList made;
    for (int i = 0; i < file->property("count").toInt(); ++i) {
        QQuickItem *entry = nullptr;
        QMetaObject::invokeMethod(file, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, i));
        ASSERT_TRUE(entry);
        auto *action = entry->property("action").value<QObject *>();
        made.append(action ? action->objectName() : QString());
        if (!action) {
            EXPECT_TRUE(entry->inherits("QQuickMenuSeparator")) << i;
        }
    }
    EXPECT_EQ(made, expected);
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(Testing::waitUntil([&] { return !file->property("visible").toBool(); }));
    // Opened again, it keeps the items it made.
    QMetaObject::invokeMethod(file, "open");
    ASSERT_TRUE(Testing::waitUntil([&] { return file->property("opened").toBool(); }));
    EXPECT_EQ(file->property("count").toInt(), expected.size());
    QMetaObject::invokeMethod(file, "close");
}

TEST_F(MainWindow, MenusShowTheirItemsWholeInEveryLanguageWithShortcutsInThatLanguage)
{
    launch();
    const char *menus[] = {"menu.bar.file", "menu.bar.edit", "menu.bar.view", "menu.bar.help"};
    QString ctrlInEnglish;
    // English last: reached by a switch like the others.
    QStringList languages = supportedLanguageCodes();
    languages.removeAll(QStringLiteral("en"));
    languages.append(QStringLiteral("en"));
    for (const QString &language : languages) {
        // A live switch, as the settings make it.
        UserDefaults::standard().set(QStringLiteral("tamble.uiLanguage"), language);
        LocalizedRoot::shared().evaluateLanguage();
        ASSERT_EQ(LocalizedRoot::shared().languageCode(), language);
        Testing::processEvents();
        for (const char *name : menus) {
            QObject *menu = command(name);
            ASSERT_TRUE(menu) << name;
            QMetaObject::invokeMethod(menu, "open");
            ASSERT_TRUE(Testing::waitUntil([&] { return menu->property("opened").toBool(); })) << name;
            // Laid out as it is drawn: the menu takes its width from its items' once they have
            // laid out their texts, a moment later on a busy machine.
            Testing::waitUntil([&] {
                for (QQuickItem *label : menuTexts(menu)) {
                    if (label->inherits("QQuickText") && label->isVisible() && label->property("truncated").toBool())
                        return false;
                }
                return true;
            }, 2000);
            int texts = 0;
            for (QQuickItem *label : menuTexts(menu)) {
                if (!label->inherits("QQuickText") || !label->isVisible() || label->property("text").toString().isEmpty())
                    continue;
                ++texts;
                EXPECT_FALSE(label->property("truncated").toBool())
                    << language.toStdString() << " " << name << ": " << label->property("text").toString().toStdString();
            }
            EXPECT_GT(texts, 0) << name;
            QMetaObject::invokeMethod(menu, "close");
            Testing::processEvents();
        }
        // The Add Files… and Paste shortcuts as the language writes their keys; Paste's key is the
        // window's own, and its item shows it all the same.
        const auto shortcutOf = [&](const char *name, QStringView ending) {
            QObject *menu = command(name);
            QMetaObject::invokeMethod(menu, "open");
            EXPECT_TRUE(Testing::waitUntil([&] { return menu->property("opened").toBool(); })) << name;
            QString shortcut;
            for (QQuickItem *label : menuTexts(menu)) {
                if (label->objectName() == QLatin1StringView("menu.shortcut") && label->property("text").toString().endsWith(ending)) {
                    shortcut = label->property("text").toString();
                    break;
                }
            }
            QMetaObject::invokeMethod(menu, "close");
            Testing::processEvents();
            return shortcut;
        };
        const QString open = shortcutOf("menu.bar.file", u"+O");
        const QString paste = shortcutOf("menu.bar.edit", u"+V");
        if (language == QLatin1StringView("en"))
            ctrlInEnglish = open + u' ' + paste;
        if (language == QLatin1StringView("de")) {
            EXPECT_EQ(open + u' ' + paste, QStringLiteral("Strg+O Strg+V")) << "the key names follow a live language switch";
        }
    }
    EXPECT_EQ(ctrlInEnglish, QStringLiteral("Ctrl+O Ctrl+V"));
    UserDefaults::standard().set(QStringLiteral("tamble.uiLanguage"), QStringLiteral("en"));
    LocalizedRoot::shared().evaluateLanguage();
}
