#include "app/main_window_controller.h"

#include "app/menu_commands.h"

#include "kit/window_placement.h"
#include "mainwindow/file_list_model.h"
#include "mainwindow/main_router.h"
#include "platform/log.h"
#include "platform/user_defaults.h"
#include "queue/pasted_images.h"
#include "queue/queue_list_models.h"
#include "queue/queue_model.h"
#include "queue/queue_task.h"
#include "settings/permissions_model.h"
#include "ui/motion.h"
#include "ui/palette.h"
#include "ui/thumbnails.h"

#include <QClipboard>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlatformSurfaceEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QResizeEvent>
#include <QScreen>
#include <QVariantAnimation>
#include <QWindow>

#include <algorithm>
#include <utility>
#include <cstdlib>
#include <memory>

namespace Tamble {

MainWindowController::MainWindowController(QueueModel &queue, MainRouter &router, UserDefaults &defaults,
                                           QObject *parent)
    : QObject(parent)
    , m_queue(&queue)
    , m_router(&router)
    , m_defaults(&defaults)
    , m_fileList(std::make_unique<FileListModel>(&queue, &router))
    , m_folderBar(std::make_unique<FolderBarModel>(&queue))
    , m_geometryAnswers([this](QSize size, bool sent) { windowManagerTold(size, sent); })
{
    m_sizeAnswerBound.setSingleShot(true);
    m_sizeAnswerBound.setInterval(kSizeAnswerBoundMs);
    connect(&m_sizeAnswerBound, &QTimer::timeout, this, &MainWindowController::showFramesAgain);
    m_hasWork = hasWork();
    m_minimumSize = m_hasWork ? kSmallestWorkSize : kCompactMinimum;
    connect(m_queue, &QueueModel::itemsChanged, this, &MainWindowController::updateHasWork);
    connect(m_queue, &QueueModel::folderRootsChanged, this, &MainWindowController::updateHasWork);
    connect(m_queue, &QueueModel::folderAccessChanged, this, &MainWindowController::needsFolderAccessChanged);
    connect(m_queue, &QueueModel::itemsChanged, this, &MainWindowController::needsFolderAccessChanged);
    // A paste through the key or the menu shows the queue.
    connect(m_queue, &QueueModel::showQueueRequested, m_router, &MainRouter::clearPath);
    connect(m_fileList.get(), &FileListModel::compareRequested, this, &MainWindowController::showComparison);
    // A comparison whose file has left the queue goes away by itself, leaving the screens under it.
    connect(m_queue, &QueueModel::itemsChanged, this, [this] {
        if (m_router->currentKind() != QStringLiteral("compare"))
            return;
        const QUuid id(m_router->currentId());
        for (const QueueItem &item : m_queue->items())
            if (item.id == id)
                return;
        m_router->removeLast();
    });
    connect(m_fileList.get(), &FileListModel::revealRequested, m_queue, &QueueModel::revealRequested);
    // A home folder that takes files again (seen by the permissions screens) takes the files that
    // could not be planned in again.
    connect(&PermissionsModel::shared(), &PermissionsModel::fileAccessChanged, this, [this] {
        if (PermissionsModel::shared().fileAccess() == PermissionGrant::granted && m_queue->needsFolderAccess())
            m_queue->retryAfterFolderGrant();
    });
}

MainWindowController::~MainWindowController()
{
    if (m_holdsThumbnails)
        ThumbnailLoader::shared().setHeld(false);
    for (auto &waiting : std::exchange(m_awaitingShown, {}))
        waiting.second();
}

bool MainWindowController::hasWork() const
{
    return !m_queue->items().isEmpty() || !m_queue->folderRoots().isEmpty();
}

bool MainWindowController::needsFolderAccess() const
{
    return m_queue->needsFolderAccess();
}

QString MainWindowController::unwritableFolder() const
{
    return m_queue->unwritableOutputFolder().value_or(QString());
}

QObject *MainWindowController::folderBar() const
{
    return m_folderBar.get();
}

void MainWindowController::updateHasWork()
{
    const bool now = hasWork();
    if (now == m_hasWork)
        return;
    m_hasWork = now;
    // A window that shrinks may do so at once; one that grows is held to the larger least size
    // once it has grown (fitToQueue).
    if (!now)
        setMinimumSize(kCompactMinimum);
    // The window is to move to its new size: until it stands there, no frame shows the queue as it
    // will be seen.
    if (m_window)
        m_changingSize->store(true);
    Q_EMIT hasWorkChanged();
    fitToQueue(now);
}

void MainWindowController::setMinimumSize(QSize size)
{
    if (m_minimumSize == size)
        return;
    m_minimumSize = size;
    Q_EMIT minimumSizeChanged();
}

void MainWindowController::adoptWindow(QWindow *window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    // What waited for the last window's size goes on at once.
    showFramesAgain();
    m_window = window;
    if (!window)
        return;
    window->installEventFilter(this);
    watchPlanShown(window);
    // No frame of the window, as it changes size, shows what lay behind it or its drawing at the
    // old size: the server fills it with the window's background until it is drawn again.
    const auto fill = [window = QPointer<QWindow>(window)] {
        if (window)
            Compositing::fillOnResize(window, Palette::shared().windowBackgroundColor());
    };
    fill();
    connect(&Palette::shared(), &Palette::appearanceChanged, window, fill);
    if (auto *quick = qobject_cast<QQuickWindow *>(window))
        connect(quick, &QQuickWindow::frameSwapped, this, &MainWindowController::stepDrawn);
    // Back to normal: the queue's size, asked for meanwhile. The window manager tells the window's
    // new state before it has done with its geometry (borders back, then the normal frame): the
    // size is fitted once it has answered a request sent after, and the geometry has reached the
    // window.
    connect(window, &QWindow::windowStateChanged, this, [this, window = QPointer<QWindow>(window)] {
        if (!window || window != m_window || !m_fitWhenBack || keepsItsSize(window))
            return;
        const quint64 back = ++m_backGeneration;
        const auto fitBack = [this, window, back] {
            if (!window || window != m_window || back != m_backGeneration || !m_fitWhenBack || keepsItsSize(window))
                return;
            m_whenAnswered = nullptr;
            const QSize content = *std::exchange(m_fitWhenBack, std::nullopt);
            // The queue emptied while the window filled the screen: the size the user gave it is
            // the one it comes back to, not the screen's.
            if (!m_hasWork && window->width() >= kSmallestWorkSize.width())
                saveWorkSize(window->size());
            m_changingSize->store(true);
            fitWindowAnimated(window, content);
        };
        if (!m_sizeAwaited.sizes.empty() || !m_geometryAnswers.awaitAnswer(window)) {
            fitBack();
            return;
        }
        // After the geometry the answer follows has been handed to the window.
        m_whenAnswered = [this, fitBack] { QMetaObject::invokeMethod(this, fitBack, Qt::QueuedConnection); };
        QTimer::singleShot(kSizeAnswerBoundMs, this, fitBack);
    });
    if (m_hasWork) {
        fitWindow(window, restoredWorkSize());
        return;
    }
    if (window->width() >= kSmallestWorkSize.width())
        saveWorkSize(window->size());
    fitWindow(window, kCompactSize);
}

void MainWindowController::watchPlanShown(QWindow *window)
{
    auto *quick = qobject_cast<QQuickWindow *>(window);
    if (!quick)
        return;
    // The frame synchronised after the queue came to rest is the one that shows the plan: its
    // generation is noted while the scene is synchronised (the main thread waits then), and told
    // to the main thread once that frame is on screen. A frame synchronised while the window moves
    // to a new size shows nothing that stays: it tells nothing.
    // A frame synchronised before the controls that the rest changed have faded to their new look
    // does not show it either: work let go then would take the processor from the fade's frames.
    auto synced = std::make_shared<std::atomic<quint64>>(0);
    connect(
        quick, &QQuickWindow::beforeSynchronizing, this,
        [synced, rest = m_restGeneration, changing = m_changingSize, settled = m_restSettled] {
            synced->store(changing->load() || !settled->load() ? 0 : rest->load());
        },
        Qt::DirectConnection);
    QPointer<MainWindowController> self(this);
    connect(
        quick, &QQuickWindow::frameSwapped, this,
        [self, synced] {
            const quint64 generation = synced->load();
            if (generation == 0)
                return;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, generation] {
                    if (self)
                        self->framesShown(generation);
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    // A window on screen draws that frame, on a busy machine a while after; should it not, the
    // waiting work goes after all.
    m_shownBound.setSingleShot(true);
    m_shownBound.setInterval(kPlanShownBoundMs);
    // Once the fade has run, a frame is asked for: nothing else may draw one.
    m_restFade.setStartValue(0.0);
    m_restFade.setEndValue(1.0);
    connect(&m_restFade, &QVariantAnimation::finished, this, [this] {
        m_restSettled->store(true);
        if (m_window)
            m_window->requestUpdate();
    });
    connect(&m_shownBound, &QTimer::timeout, this, [this] { framesShown(m_restGeneration->load()); });
    connect(m_queue, &QueueModel::scanChanged, this, &MainWindowController::queueBusyChanged);
    connect(m_queue, &QueueModel::isPlanningChanged, this, &MainWindowController::queueBusyChanged);
    m_queue->setPlanShownWatcher([self](std::function<void()> shown) {
        if (!self) {
            shown();
            return;
        }
        self->m_awaitingShown.emplace_back(self->m_restGeneration->load(), std::move(shown));
        self->awaitShownFrame();
    });
    queueBusyChanged();
}

void MainWindowController::queueBusyChanged()
{
    const bool busy = m_queue->isScanning() || m_queue->isPlanning();
    if (busy == m_queueBusy)
        return;
    m_queueBusy = busy;
    if (busy) {
        if (!m_holdsThumbnails) {
            m_holdsThumbnails = true;
            ThumbnailLoader::shared().setHeld(true);
        }
        return;
    }
    // At rest: the next frame synchronised once the controls have faded shows it.
    m_restFade.stop();
    const int fade = Motion::shared().duration();
    m_restSettled->store(fade <= 0);
    ++*m_restGeneration;
    if (fade > 0) {
        m_restFade.setDuration(fade);
        m_restFade.start();
    }
    awaitShownFrame();
}

void MainWindowController::awaitShownFrame()
{
    // A window out of sight (hidden, minimised, on another desktop) draws no frame: what waits for
    // one goes at once.
    if (!m_window || !m_window->isExposed()) {
        letWaitingWorkGo();
        return;
    }
    m_window->requestUpdate();
    m_shownBound.start();
}

void MainWindowController::letWaitingWorkGo()
{
    QPointer<MainWindowController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->framesShown(self->m_restGeneration->load());
        },
        Qt::QueuedConnection);
}

void MainWindowController::framesShown(quint64 generation)
{
    const quint64 rest = m_restGeneration->load();
    std::vector<std::function<void()>> opened;
    std::erase_if(m_awaitingShown, [&](auto &waiting) {
        if (waiting.first > generation)
            return false;
        opened.push_back(std::move(waiting.second));
        return true;
    });
    const bool letsThumbnailsGo = m_holdsThumbnails && !m_queueBusy && generation >= rest;
    if (letsThumbnailsGo) {
        m_holdsThumbnails = false;
        ThumbnailLoader::shared().setHeld(false);
    }
    if (m_awaitingShown.empty() && !m_holdsThumbnails)
        m_shownBound.stop();
    if (letsThumbnailsGo || !opened.empty())
        qCDebug(Log::app) << "The row thumbnails and size samples waiting for the plan's frame start";
    for (auto &shown : opened)
        shown();
}

void MainWindowController::fitToQueue(bool hasWork)
{
    if (!hasWork)
        m_router->closeDrawer();
    if (!m_window) {
        setMinimumSize(hasWork ? kSmallestWorkSize : kCompactMinimum);
        return;
    }
    if (hasWork) {
        fitWindowAnimated(m_window, restoredWorkSize());
        return;
    }
    // The size the user gave the window, not one that a resize still moving has reached, nor the
    // screen's, which a maximised or full-screen window has (saved once it is back to normal).
    const bool fillsScreen = m_window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    if (!isResizing() && !fillsScreen && m_window->width() >= kSmallestWorkSize.width())
        saveWorkSize(m_window->size());
    fitWindowAnimated(m_window, kCompactSize);
}

QSize MainWindowController::restoredWorkSize() const
{
    const auto text = m_defaults->stringValue(QString::fromLatin1(kWorkSizeKey));
    const auto size = text ? sizeFromText(*text) : std::nullopt;
    if (size && size->width() >= kSmallestWorkSize.width() && size->height() >= kSmallestWorkSize.height())
        return *size;
    return kDefaultWorkSize;
}

void MainWindowController::saveWorkSize(QSize size)
{
    m_defaults->set(QString::fromLatin1(kWorkSizeKey), sizeText(size));
}

QString MainWindowController::sizeText(QSize size)
{
    return QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height());
}

std::optional<QSize> MainWindowController::sizeFromText(const QString &text)
{
    // "{width, height}", blanks allowed around every part, each number digits with an optional
    // fraction. Read by hand: a regular expression here was the window's only one after start, and
    // compiling it kept some 400 kB of the pattern library's code in the window.
    const auto isBlank = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
    };
    const auto trimmed = [&](QStringView part) {
        while (!part.isEmpty() && isBlank(part.front()))
            part = part.mid(1);
        while (!part.isEmpty() && isBlank(part.back()))
            part.chop(1);
        return part;
    };
    const auto isDigits = [](QStringView digits) {
        return !digits.isEmpty()
            && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    const auto number = [&](QStringView part) -> std::optional<double> {
        part = trimmed(part);
        const qsizetype point = part.indexOf(u'.');
        if (!isDigits(point < 0 ? part : part.left(point)) || (point >= 0 && !isDigits(part.mid(point + 1))))
            return std::nullopt;
        return part.toDouble();
    };
    const QStringView form = trimmed(text);
    if (form.size() < 2 || form.front() != u'{' || form.back() != u'}')
        return std::nullopt;
    const QList<QStringView> parts = form.sliced(1, form.size() - 2).split(u',');
    if (parts.size() != 2)
        return std::nullopt;
    const std::optional<double> width = number(parts[0]);
    const std::optional<double> height = number(parts[1]);
    if (!width || !height)
        return std::nullopt;
    return QSize(qRound(*width), qRound(*height));
}

std::optional<QRect> MainWindowController::fittedFrame(const QRect &frame, QSize content, const QMargins &margins,
                                                       const std::optional<QRect> &visible)
{
    int width = content.width() + margins.left() + margins.right();
    int height = content.height() + margins.top() + margins.bottom();
    if (visible) {
        width = std::min(width, visible->width());
        height = std::min(height, visible->height());
    }
    if (std::abs(width - frame.width()) <= 1 && std::abs(height - frame.height()) <= 1)
        return std::nullopt;
    // Centred on the frame as it is now; QRect's centre is rounded down, so take it in reals.
    const double midX = frame.x() + frame.width() / 2.0;
    const double midY = frame.y() + frame.height() / 2.0;
    int x = qRound(midX - width / 2.0);
    int y = qRound(midY - height / 2.0);
    if (visible) {
        x = std::min(visible->x() + visible->width() - width, std::max(x, visible->x()));
        y = std::min(visible->y() + visible->height() - height, std::max(y, visible->y()));
    }
    return QRect(x, y, width, height);
}

bool MainWindowController::keepsItsSize(const QWindow *window)
{
    return window && (window->windowStates() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

void MainWindowController::fitWhenBack(QSize content)
{
    // Any geometry set on a minimised window would bring it back on screen unasked, and a maximised
    // or full-screen one would leave that state: the X platform puts a window back to its normal
    // state for a new geometry.
    if (m_resize)
        m_resize->stop();
    m_step = {};
    m_fitWhenBack = content;
    m_changingSize->store(false);
    // A window minimised from its normal state is given the size now, by the window manager alone:
    // it comes back at it and draws it from its first frame, rather than showing the old size and
    // then moving to the new one. (One minimised from maximised or full screen comes back so.)
    if (m_window && m_window->windowStates() == Qt::WindowMinimized) {
        namespace Placement = LarkmoorKit::WindowPlacement;
        QScreen *screen = Placement::dominantScreen(m_window);
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const std::optional<QRect> visible = screen ? std::optional(screen->availableGeometry()) : std::nullopt;
        const QMargins margins = Placement::frameMargins(m_window);
        if (const auto frame = fittedFrame(m_window->geometry().marginsAdded(margins), content, margins, visible))
            Compositing::setHiddenFrame(m_window, *frame, margins);
    }
    if (m_window && (!m_awaitingShown.empty() || m_holdsThumbnails))
        m_window->requestUpdate();
}

void MainWindowController::fitWindow(QWindow *window, QSize content)
{
    if (!window)
        return;
    if (window == m_window && keepsItsSize(window))
        return fitWhenBack(content);
    if (window == m_window)
        m_fitWhenBack.reset();
    namespace Placement = LarkmoorKit::WindowPlacement;
    QScreen *screen = Placement::dominantScreen(window);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const std::optional<QRect> visible = screen ? std::optional(screen->availableGeometry()) : std::nullopt;
    const QMargins margins = Placement::frameMargins(window);
    if (const auto frame = fittedFrame(window->geometry().marginsAdded(margins), content, margins, visible))
        setWindowFrame(window, *frame);
    // A window not yet framed is placed again once its title bar's height is known.
    Placement::keepOnScreen(window);
}

void MainWindowController::fitWindowAnimated(QWindow *window, QSize content)
{
    if (window && window == m_window && keepsItsSize(window))
        return fitWhenBack(content);
    if (window == m_window)
        m_fitWhenBack.reset();
    if (m_resize)
        m_resize->stop();
    const auto settle = [this] {
        m_changingSize->store(false);
        // The frame at the new size shows what waits for one.
        if (m_window && (!m_awaitingShown.empty() || m_holdsThumbnails))
            m_window->requestUpdate();
        if (m_hasWork)
            setMinimumSize(kSmallestWorkSize);
    };
    if (!window || Motion::shared().reduceMotion() || !window->isVisible()) {
        fitWindow(window, content);
        settleWhenSized(settle);
        return;
    }
    namespace Placement = LarkmoorKit::WindowPlacement;
    QScreen *screen = Placement::dominantScreen(window);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const std::optional<QRect> visible = screen ? std::optional(screen->availableGeometry()) : std::nullopt;
    const QMargins margins = Placement::frameMargins(window);
    const QRect from = window->geometry().marginsAdded(margins);
    const std::optional<QRect> to = fittedFrame(from, content, margins, visible);
    if (!to) {
        settle();
        return;
    }
    if (!m_resize) {
        m_resize = std::make_unique<QVariantAnimation>();
        m_resize->setDuration(Motion::springDuration());
        m_resize->setEasingCurve(Motion::spring());
    }
    // One window's geometry a frame: the window manager sizes and frames the window as it goes. The
    // next size is asked for once the window has been drawn at the last one: a busy machine draws
    // fewer steps rather than a window that runs ahead of its drawing.
    m_resize->disconnect(this);
    m_step = {};
    QPointer<QWindow> target(window);
    connect(m_resize.get(), &QVariantAnimation::valueChanged, this, [this, target, content](const QVariant &value) {
        // Not the values that setting the next resize's ends moves a stopped one to.
        if (!target || !isResizing())
            return;
        // Minimised or maximised on the way: the rest of the way waits for the window's return.
        if (target == m_window && keepsItsSize(target))
            return fitWhenBack(content);
        if (m_step.waiting)
            m_step.pending = value.toRect();
        else
            resizeStep(value.toRect());
    });
    connect(m_resize.get(), &QVariantAnimation::finished, this,
            [this, target, to = *to, settle, content, margins, visible] {
        m_step = {};
        if (target == m_window && keepsItsSize(target))
            return fitWhenBack(content);
        if (target) {
            // The frame's margins may have changed on the way (a window back from maximised has its
            // borders again): the end holds the content within the margins as they are now.
            const QMargins now = Placement::frameMargins(target);
            const QRect end = now == margins ? to : fittedFrame(to, content, now, visible).value_or(to);
            setWindowFrame(target, end);
            Placement::keepOnScreen(target);
        }
        settleWhenSized(settle);
    });
    m_resize->setStartValue(from);
    m_resize->setEndValue(*to);
    m_resize->start();
}

void MainWindowController::resizeStep(const QRect &frame)
{
    if (!m_window)
        return;
    namespace Placement = LarkmoorKit::WindowPlacement;
    // A step that leaves the size as it is waits for no drawing.
    const QSize size = frame.marginsRemoved(Placement::frameMargins(m_window)).size();
    m_step.waiting = qobject_cast<QQuickWindow *>(m_window) != nullptr && size != m_window->size();
    m_step.resized = false;
    m_step.pending.reset();
    setWindowFrame(m_window, frame);
}

void MainWindowController::setWindowFrame(QWindow *window, const QRect &frame)
{
    namespace Placement = LarkmoorKit::WindowPlacement;
    const QSize size = frame.marginsRemoved(Placement::frameMargins(window)).size();
    // A window not on screen has no frame to keep.
    const bool awaits = window == m_window && window->isExposed() && Compositing::sizeComesApartFromFrames()
                        && (size != window->size() || !m_sizeAwaited.sizes.empty());
    if (awaits) {
        // The size as it comes back: asked for in the screen's pixels, then given in the window's.
        const qreal ratio = window->devicePixelRatio();
        const auto given = [ratio](int length) { return qRound(qRound(length * ratio) * (1.0 / ratio)); };
        const QSize awaited(given(size.width()), given(size.height()));
        // Asked for twice in a row, it comes once.
        if (m_sizeAwaited.sizes.empty() || m_sizeAwaited.sizes.back() != awaited)
            m_sizeAwaited.sizes.push_back(awaited);
        m_sizeAwaited.asked.push_back(awaited);
        m_sizeAnswerBound.start();
    }
    Placement::setFrameGeometry(window, frame);
    if (awaits)
        m_geometryAnswers.awaitAnswer(window);
}

void MainWindowController::windowManagerTold(QSize size, bool sent)
{
    // A size asked for comes to the window as well (windowResized), and may be told again after it
    // came. Another one, told after every request was taken, is the window manager's own: it keeps
    // the window's size, or chose one.
    // The window manager's own answer comes once it has given the window its geometry.
    if (m_whenAnswered && sent)
        std::exchange(m_whenAnswered, nullptr)();
    const std::vector<QSize> &asked = m_sizeAwaited.asked;
    if (!m_sizeAwaited.sizes.empty() && std::find(asked.begin(), asked.end(), size) == asked.end())
        showFramesAgain();
}

void MainWindowController::settleWhenSized(std::function<void()> settle)
{
    // The window manager holds a window to its least size at once: raised before the window has
    // grown, it would give the window a size of its own on the way.
    if (m_sizeAwaited.sizes.empty())
        settle();
    else
        m_sizeAwaited.whenSized = std::move(settle);
}

void MainWindowController::windowResized(QSize given)
{
    m_step.resized = true;
    std::vector<QSize> &sizes = m_sizeAwaited.sizes;
    if (!m_window || sizes.empty())
        return;
    // The window manager answers in the order it was asked: the first request for this size, and
    // every one before it, are answered. A size nobody asked for answers none here; whether the
    // window manager keeps or chose it is told apart (windowManagerTold).
    const auto answered = std::find(sizes.begin(), sizes.end(), given);
    if (answered == sizes.end())
        return;
    sizes.erase(sizes.begin(), answered + 1);
    if (sizes.empty())
        showFramesAgain();
}

void MainWindowController::showFramesAgain()
{
    m_sizeAnswerBound.stop();
    m_geometryAnswers.forget();
    const SizeAwaited awaited = std::exchange(m_sizeAwaited, {});
    if (awaited.whenSized)
        awaited.whenSized();
    if (!m_window)
        return;
    // The window as the server has it now may have been cleared to its background: an exposure
    // held back is answered by drawing the window whole, after the new size has reached the view.
    if (awaited.expose)
        QMetaObject::invokeMethod(this, &MainWindowController::showWholeFrame, Qt::QueuedConnection);
    else if (awaited.update)
        m_window->requestUpdate();
}

void MainWindowController::showWholeFrame()
{
    if (!m_window || !m_window->isExposed())
        return;
    QExposeEvent expose(QRegion(QRect(QPoint(), m_window->size())));
    QCoreApplication::sendEvent(m_window, &expose);
}

void MainWindowController::stepDrawn()
{
    if (!m_step.waiting || !m_step.resized)
        return;
    m_step.waiting = false;
    if (m_step.pending && isResizing())
        resizeStep(*m_step.pending);
}

bool MainWindowController::isResizing() const
{
    return m_resize && m_resize->state() == QAbstractAnimation::Running;
}

void MainWindowController::drop(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return;
    m_queue->intake(urls);
    m_router->clearPath();
}

bool MainWindowController::paste()
{
    // The queue asks for itself to be shown when it took something.
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return pasteIntoQueue(*m_queue, *m_defaults, clipboard ? clipboard->mimeData() : nullptr);
}

bool MainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // The window's X window is made again when Qt changes how it draws: it is told again.
    if (watched == m_window && event->type() == QEvent::PlatformSurface
        && static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated)
        Compositing::fillOnResize(m_window, Palette::shared().windowBackgroundColor());
    // Once for each new size, with both sides new.
    if (watched == m_window && event->type() == QEvent::Resize)
        windowResized(static_cast<QResizeEvent *>(event)->size());
    // No frame while the window waits for a size it asked for (setWindowFrame). A window taken off
    // the screen (closed, minimised) shows none anyway, and is drawn whole when it comes back.
    if (watched == m_window && !m_sizeAwaited.sizes.empty()) {
        if (event->type() == QEvent::UpdateRequest) {
            m_sizeAwaited.update = true;
            return true;
        }
        if (event->type() == QEvent::Expose) {
            if (m_window->isExposed()) {
                m_sizeAwaited.expose = true;
                return true;
            }
            showFramesAgain();
        }
    }
    // A window that leaves the screen draws no frame for what waits for one.
    if (watched == m_window && event->type() == QEvent::Expose && !m_window->isExposed()
        && (!m_awaitingShown.empty() || m_holdsThumbnails))
        letWaitingWorkGo();
    if (watched == m_window && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (handlePasteKey(*key, m_window->isActive(), AppMenuCommands::focusTakesText(), [this] { return paste(); }))
            return true;
    }
    return QObject::eventFilter(watched, event);
}

void MainWindowController::retryFolderAccess()
{
    m_queue->retryAfterFolderGrant();
}

void MainWindowController::dismissUndoNotice()
{
    m_queue->setUndoNotice(std::nullopt);
}

void MainWindowController::showComparison(const QString &itemID, const QString &title)
{
    if (!itemID.isEmpty())
        m_router->pushCompare(itemID, title);
}

void MainWindowController::escape()
{
    if (m_router->depth() > 0)
        m_router->removeLast();
    else if (m_router->drawer())
        m_router->closeDrawer();
    else if (!m_queue->phase().isRunning())
        m_queue->cancelScans();
    else
        m_queue->cancelRun();
}

} // namespace Tamble
