/*
 * Places windows by their outer frame, title bar included, and keeps them within a screen's
 * available area. The rectangle and index functions do the arithmetic on plain values; the window
 * functions feed them the live screens and apply the result. Frame margins may be unknown until a
 * window is exposed, so a first placement uses the last margins seen, and keepOnScreen() arranges
 * a second pass after the first expose. restoreFrame() joins these steps for a saved or a default
 * geometry and then saves later changes.
 */
#include "kit/window_placement.h"

#include "platform/user_defaults.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace LarkmoorKit::WindowPlacement {
namespace {

QString frameKey(const QString &autosaveName)
{
    return QStringLiteral("larkmoorkit.windowFrame.") + autosaveName;
}

QList<QRect> screenFrames()
{
    // Kept in the order of QGuiApplication::screens(), since the positions in this list are later
    // used as indexes by screenAt().
    QList<QRect> frames;
    for (const QScreen *screen : QGuiApplication::screens())
        frames.append(screen->geometry());
    return frames;
}

std::optional<qsizetype> indexOf(const QScreen *screen)
{
    if (!screen)
        return std::nullopt;
    const qsizetype index = QGuiApplication::screens().indexOf(const_cast<QScreen *>(screen));
    return index >= 0 ? std::optional<qsizetype>(index) : std::nullopt;
}

QScreen *screenAt(std::optional<qsizetype> index)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    // The bounds test turns an index past the end of the current screen list into null.
    return index && *index < screens.size() ? screens.at(*index) : nullptr;
}

QMargins &lastFramedMargins()
{
    // One value shared by all windows: the newest non-zero margins that frameMargins() read, zero
    // until then. It serves as the estimate for windows that have no frame yet.
    static QMargins margins;
    return margins;
}

QRect frameOf(const QWindow *window)
{
    // geometry() covers the client area alone. With a 30-pixel title bar and no other borders, a
    // client of 800x600 at (100, 130) gives a frame of 800x630 at (100, 100).
    return window->geometry().marginsAdded(frameMargins(window));
}

void centerOn(QWindow *window, const QRect &visibleFrame)
{
    const QSize size = frameOf(window).size();
    // For a window larger than the area, the centred origin lies outside it; keptInside() then
    // shrinks the frame to the area and brings the origin back.
    setFrameGeometry(window, keptInside(QRect(centeredOrigin(visibleFrame, size), size), visibleFrame));
}

void keepOnScreenNow(QWindow *window)
{
    QScreen *screen = dominantScreen(window);
    if (!screen)
        return;
    const QRect frame = frameOf(window);
    const QRect kept = keptInside(frame, screen->availableGeometry());
    // A window that already fits is left alone, so it gets no needless resize or move.
    if (kept != frame)
        setFrameGeometry(window, kept);
}

// Places a window once more when it is first exposed: only then does the window manager's frame,
// and so the height of its title bar, become known.
class FramedWatch : public QObject
{
public:
    explicit FramedWatch(QWindow *window)
        : QObject(window)
        , m_window(window)
    {
        // keepOnScreen() looks for this name among the window's children, so that repeated calls
        // before the first expose add no second watch.
        setObjectName(QString::fromLatin1(kName));
        window->installEventFilter(this);
    }

    static constexpr const char *kName = "tamble.placement.framedWatch";

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // An expose event is also sent when a window stops being visible, hence the test of
        // isExposed().
        if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed()) {
            // Removed at once, so that another expose before the queued step cannot queue it
            // twice.
            m_window->removeEventFilter(this);
            // After the expose is handled: the frame's extents arrive with it.
            QTimer::singleShot(0, this, [this] {
                if (m_window)
                    keepOnScreenNow(m_window);
                deleteLater();
            });
        }
        // The event is only observed; the window still has to handle it.
        return false;
    }

private:
    QPointer<QWindow> m_window;
};

void centerOnDefault(QWindow *window)
{
    if (QScreen *screen = window->screen())
        centerOn(window, screen->availableGeometry());
}

} // namespace

QRect keptInside(const QRect &frame, const QRect &visibleFrame)
{
    // The size is limited first, which keeps the upper bound of each clamp from falling below its
    // lower one, a case std::clamp does not allow. A 400x300 frame at (1800, 900) in a 1920x1080
    // area at the origin moves to (1520, 780) and keeps its size.
    const int width = std::min(frame.width(), visibleFrame.width());
    const int height = std::min(frame.height(), visibleFrame.height());
    const int x = std::clamp(frame.x(), visibleFrame.x(), visibleFrame.x() + visibleFrame.width() - width);
    const int y = std::clamp(frame.y(), visibleFrame.y(), visibleFrame.y() + visibleFrame.height() - height);
    return QRect(x, y, width, height);
}

QMargins frameMargins(const QWindow *window)
{
    const Qt::WindowType type = window->type();
    // These windows get no decoration, so the remembered margins must not be applied to them.
    if (window->flags().testFlag(Qt::FramelessWindowHint) || type == Qt::Popup || type == Qt::ToolTip)
        return {};
    const QMargins margins = window->frameMargins();
    if (!margins.isNull()) {
        lastFramedMargins() = margins;
        return margins;
    }
    // Zero margins on an exposed window are taken as real; before exposure they may only mean "not
    // known yet", so the remembered ones stand in.
    return window->isExposed() ? margins : lastFramedMargins();
}

void setFrameGeometry(QWindow *window, const QRect &frame)
{
    // The size first, then the frame's position: a resize after setFramePosition would take the
    // client's old position for the frame's, and a client position is read by X11 window managers
    // as the frame's (north-west gravity).
    window->resize(frame.marginsRemoved(frameMargins(window)).size());
    window->setFramePosition(frame.topLeft());
}

void keepOnScreen(QWindow *window)
{
    if (!window)
        return;
    // The first pass works with estimated margins if the window is not exposed yet; the watch, a
    // child of the window, repeats it with the real ones.
    keepOnScreenNow(window);
    if (!window->isExposed() && !window->findChild<QObject *>(QString::fromLatin1(FramedWatch::kName), Qt::FindDirectChildrenOnly))
        new FramedWatch(window);
}

QPoint centeredOrigin(const QRect &visibleFrame, const QSize &size)
{
    // QRectF gives the exact middle, where QRect::center() would be rounded: (960, 540) for
    // 1920x1080 at the origin, not (959, 539). A size of 801x600 then gives 559.5, cut to 559, and
    // 240.
    const QPointF center = QRectF(visibleFrame).center();
    return QPoint(int(center.x() - size.width() / 2.0), int(center.y() - size.height() / 2.0));
}

std::optional<qsizetype> dominantIndex(const QRect &window, const QList<QRect> &screens)
{
    // The largest overlap wins, and a tie goes to the earlier screen. A window 1000 wide at x =
    // 1500, across two equal screens 1920 wide side by side, covers 420 pixels of the first and
    // 580 of the second, so the result is 1. Without an overlap the result is empty.
    std::optional<qsizetype> best;
    qint64 bestArea = 0;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const QRect overlap = screens[i].intersected(window);
        if (overlap.isEmpty())
            continue;
        // Widened before the multiplication, so the area cannot overflow an int.
        const qint64 area = qint64(overlap.width()) * overlap.height();
        if (!best || area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

std::optional<qsizetype> preferredIndex(std::optional<qsizetype> keyWindowScreen, std::optional<qsizetype> mainWindowScreen,
                                        const QPoint &mouse, const QList<QRect> &screens, std::optional<qsizetype> primary)
{
    // The order is key window, main window, mouse, primary, first in the list. The given indexes
    // are returned without a check against `screens`; preferredScreen() leaves that to screenAt().
    if (keyWindowScreen)
        return keyWindowScreen;
    if (mainWindowScreen)
        return mainWindowScreen;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (screens[i].contains(mouse))
            return i;
    }
    if (primary)
        return primary;
    if (!screens.isEmpty())
        return 0;
    return std::nullopt;
}

QScreen *preferredScreen(QWindow *excluding)
{
    std::optional<qsizetype> key;
    // The window being placed is left out, or its own present screen would decide where it goes.
    // No main window is passed on, so after the focus window the mouse decides.
    if (QWindow *focus = QGuiApplication::focusWindow(); focus && focus != excluding)
        key = indexOf(focus->screen());
    return screenAt(preferredIndex(key, std::nullopt, QCursor::pos(), screenFrames(), indexOf(QGuiApplication::primaryScreen())));
}

QScreen *dominantScreen(const QWindow *window)
{
    if (const auto index = dominantIndex(frameOf(window), screenFrames()))
        return screenAt(index);
    // A frame that lies outside every screen still belongs to the screen Qt assigned to it.
    return window->screen();
}

void centerOnPreferredScreen(QWindow *window)
{
    std::optional<QRect> area;
    if (QScreen *screen = preferredScreen(window)) {
        area = screen->availableGeometry();
        centerOn(window, *area);
    } else {
        centerOnDefault(window);
    }
    // Once more after the first resize within a second, on the same area, whatever the mouse did.
    auto *watch = new QObject(window);
    auto recentre = [watch, window = QPointer<QWindow>(window), area] {
        watch->deleteLater();
        QObject::disconnect(watch, nullptr, nullptr, nullptr);
        if (!window)
            return;
        if (area)
            centerOn(window, *area);
        else
            centerOnDefault(window);
    };
    QObject::connect(window, &QWindow::widthChanged, watch, recentre, Qt::SingleShotConnection);
    QObject::connect(window, &QWindow::heightChanged, watch, recentre, Qt::SingleShotConnection);
    // Deleting the watch also ends both size connections, so a resize after 1000 ms no longer
    // moves the window. If a recentring has already removed the watch, this timer does nothing.
    QTimer::singleShot(1000, watch, [watch] { delete watch; });
}

void restoreFrame(QWindow *window, const QString &autosaveName, const QSize &defaultSize)
{
    auto &defaults = Tamble::UserDefaults::standard();
    const QString key = frameKey(autosaveName);
    const QRect saved = defaults.value(key).toRect();
    // A valid rectangle is at least 1 wide and 1 high, so a null one takes the default path.
    if (saved.isValid()) {
        // The client geometry is restored because the client geometry is saved; mixing it with the
        // frame would shift the window by its margins at each restart.
        window->setGeometry(saved);
        moveToScreenIfNeeded(window, preferredScreen(window));
    } else {
        window->resize(defaultSize);
        centerOnPreferredScreen(window);
    }
    keepOnScreen(window);
    // The geometry is saved as the window changes, as a frame autosave name does.
    auto save = [window, key] { Tamble::UserDefaults::standard().set(key, window->geometry()); };
    // Each of the four signals writes the whole rectangle under one key, so the newest write is
    // complete by itself.
    QObject::connect(window, &QWindow::xChanged, window, save);
    QObject::connect(window, &QWindow::yChanged, window, save);
    QObject::connect(window, &QWindow::widthChanged, window, save);
    QObject::connect(window, &QWindow::heightChanged, window, save);
}

void moveToScreenIfNeeded(QWindow *window, QScreen *target)
{
    // Without a target the window stays as it is, and even the keep-on-screen step is skipped.
    if (!target)
        return;
    // Screens are compared by their frames.
    if (const QScreen *current = dominantScreen(window); current && current->geometry() == target->geometry())
        return keepOnScreen(window);
    // The offset on the old screen is not carried over: the window is centred on the new one, and
    // shrunk if it is larger than the area there.
    centerOn(window, target->availableGeometry());
    keepOnScreen(window);
}

void moveToPreferredScreenIfNeeded(QWindow *window)
{
    moveToScreenIfNeeded(window, preferredScreen(window));
}

void bringForward(QWindow *window)
{
    // A minimised window comes back as it was before (maximised stays maximised).
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->requestActivate();
}

void frontOrRequestAttention(QWindow *window)
{
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
        window->raise();
        window->requestActivate();
        return;
    }
    // While another application is active, the window is shown and raised but activation is not
    // requested; the alert, for 1000 ms, asks for attention instead.
    window->show();
    window->raise();
    window->alert(1000);
}

} // namespace LarkmoorKit::WindowPlacement
