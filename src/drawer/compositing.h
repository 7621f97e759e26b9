#pragma once

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QPointer>
#include <QSize>
#include <QWindow>

#include <functional>
#include <optional>

class QColor;
class QRect;

namespace Tamble::Compositing {

// Whether a compositor draws the screen, so that a window may be translucent and cast its own
// shadow: always on Wayland; on X11 while a compositing manager owns the screen's
// _NET_WM_CM_S<screen> selection. Asked anew each time: a compositor can start or stop.
bool runs();

// The pointer goes through the window except inside `area`: a clear window's shadow does not
// take the clicks meant for what lies under it.
void takeInputOnlyIn(QWindow *window, const QRect &area);

// Without a compositor the X server shows a window's new size at once, before the program has
// drawn anything at it: what lay behind it shows through the new part, and the old drawing, laid
// out for the old size, stays in its corner. This has the server clear the whole window to `color`
// at every change of its size instead, until the program's drawing at the new size comes.
void fillOnResize(QWindow *window, const QColor &color);

// Asks the window manager for a new frame of a window off the screen (minimised), leaving the
// window in that state: Qt's own geometry calls put a minimised X11 window back to normal. The
// window comes back at that frame, drawn at its size from its first frame. `margins` are the
// frame's around the window. False where nothing is sent (off X11).
bool setHiddenFrame(QWindow *window, const QRect &frame, const QMargins &margins);

// Whether a window's new size comes apart from the program's frames, so that a frame drawn for the
// old size can reach the screen after the window has the new one: on X11, where the window manager
// sizes the window when it gets to the request; not on Wayland, where a frame brings its own size.
bool sizeComesApartFromFrames();

// A window of the program whose X window another client destroyed (a window manager that crashed
// and took it along, a tool aimed at one window) still counts as shown for Qt, yet it draws nowhere
// and takes no keys: a question asked in it could never be answered. Once installed, such a window
// is made anew where it was and shown again with what it showed. On X11 only; main thread;
// installing twice does nothing.
void keepWindowsDestroyedFromOutside();

// The window manager's answers to the program's requests for a window's geometry, on X11. It
// answers each in the order asked with a ConfigureNotify, a synthetic one when it keeps the
// geometry (ICCCM 4.1.5). `awaitAnswer` sends one more request behind those sent so far, one that
// changes nothing (the window's border width, 0); from then on `told` is called with the window's
// size (in the window's own pixels) from each ConfigureNotify sent after that request was taken:
// the window manager has answered it, or is answering the ones before it. `sent` tells a synthetic
// one, which the window manager sends once it has done with the window's geometry.
class GeometryAnswers final : public QAbstractNativeEventFilter
{
public:
    explicit GeometryAnswers(std::function<void(QSize size, bool sent)> told);
    ~GeometryAnswers() override;

    // False where nothing is sent (off X11).
    bool awaitAnswer(QWindow *window);
    void forget();

    // Whether an event that carries `eventSequence` (the low 16 bits of the number of the last
    // request the X server had taken from this program) was sent after the request numbered
    // `request` was taken.
    static bool sentAfter(quint16 eventSequence, quint32 request);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    std::function<void(QSize, bool)> m_told;
    QPointer<QWindow> m_window;
    quint32 m_windowId = 0;
    std::optional<quint32> m_request;
};

} // namespace Tamble::Compositing
