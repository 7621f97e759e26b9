#pragma once

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QScreen;
class QWindow;

namespace LarkmoorKit {

// Where windows appear and how they come forward. Linux window managers have the last word on
// placement (Wayland ones ignore positions altogether); these helpers ask for what Qt allows.
namespace WindowPlacement {

// The decisions, over plain rectangles.
// The origin that centres a window of `size` on `visibleFrame` (it may stick out of a smaller one).
QPoint centeredOrigin(const QRect &visibleFrame, const QSize &size);
// The screen showing most of `window`; on a tie the first in order wins; none when no screen
// meets the window.
std::optional<qsizetype> dominantIndex(const QRect &window, const QList<QRect> &screens);
// The first that applies: the key window's screen, the main window's screen, the screen under the
// mouse, the primary screen, the first screen.
std::optional<qsizetype> preferredIndex(std::optional<qsizetype> keyWindowScreen, std::optional<qsizetype> mainWindowScreen,
                                        const QPoint &mouse, const QList<QRect> &screens, std::optional<qsizetype> primary);

// `frame` moved, and shrunk where it is larger, so that it lies wholly inside `visibleFrame`.
QRect keptInside(const QRect &frame, const QRect &visibleFrame);

// The same over the application's screens and windows. The key window is the focus window; Qt
// knows no main window, so that step is passed over.
QScreen *preferredScreen(QWindow *excluding = nullptr);
QScreen *dominantScreen(const QWindow *window);

// What the window manager's frame adds around the window. Before it has framed the window, what it
// added around the last framed window (none for a frameless window, or before any was framed).
QMargins frameMargins(const QWindow *window);
// Gives the window the client geometry whose frame is `frame`, in one step.
void setFrameGeometry(QWindow *window, const QRect &frame);
// Keeps the window wholly on the screen that shows most of it, title bar included, shrinking it
// when it is larger; once more when the window manager has framed a window not yet shown.
void keepOnScreen(QWindow *window);

// Every placement below keeps the window on its screen. Centres the window on the preferred screen now, and once more on the same area after its first
// resize within one second.
void centerOnPreferredScreen(QWindow *window);
// Restores the geometry saved under `autosaveName` (and keeps saving it as the window changes),
// pulling the window over to the preferred screen when it was saved elsewhere; without a saved
// geometry, sizes it to `defaultSize` and centres it.
void restoreFrame(QWindow *window, const QString &autosaveName, const QSize &defaultSize);
void moveToScreenIfNeeded(QWindow *window, QScreen *target);
void moveToPreferredScreenIfNeeded(QWindow *window);
// Shows, raises and activates the window.
void bringForward(QWindow *window);
// Raises the window; an inactive application is not activated but asks for the user's attention once.
void frontOrRequestAttention(QWindow *window);

} // namespace WindowPlacement
} // namespace LarkmoorKit
