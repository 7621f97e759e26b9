#pragma once

#include <QObject>
#include <QRect>

#include <functional>
#include <optional>

class QWindow;

namespace LarkmoorKit {

namespace PopoverFocusDismissPolicy {
// Close exactly when the popover is shown, no modal window is open, the popover is one that closes
// when focus leaves (transient), and the program that came forward is not this one.
bool shouldDismiss(bool isShown, bool hasModalWindow, bool isNotTransient, bool activatedIsThisProgram);
} // namespace PopoverFocusDismissPolicy

namespace PopoverRevealPolicy {
// Reveal exactly when the status item's button is ready and the popover is neither shown nor being
// revealed.
bool shouldReveal(bool buttonReady, bool isShown, bool isRevealing);
} // namespace PopoverRevealPolicy

// What the dismissal needs of a popover: a small window of the program's own.
class Popover
{
public:
    virtual ~Popover() = default;
    virtual bool isShown() const = 0;
    // Whether it closes when the user's focus leaves; one the user closes alone is not.
    virtual bool isTransient() const = 0;
    virtual void performClose() = 0;
};

// Closes a transient popover as soon as the user's focus leaves the program: a click in another
// program's window, or another program brought forward, both end the program's activation, which is
// all a Linux desktop tells. Nothing closes while a modal window is open.
class PopoverFocusDismissal : public QObject
{
    Q_OBJECT
public:
    // Without `hasModalWindow`, the graphical application's modal window counts.
    explicit PopoverFocusDismissal(Popover &popover, std::function<bool()> hasModalWindow = {}, QObject *parent = nullptr);

private:
    Popover &m_popover;
    std::function<bool()> m_hasModalWindow;
};

// Shows a status item's popover once its button has settled on screen, then keeps the popover
// anchored to the button for a while.
namespace StatusItemReveal {

struct Timing
{
    double settleDeadlineSeconds = 3.0;
    double settleTickSeconds = 1.0 / 60.0;
    int equalReadings = 8; // after the first: nine equal readings in a row
    double followSeconds = 2.5;
    double followTickSeconds = 0.1;
};

// The frame of the window holding the button, when that window is visible, on a screen and not flat.
std::optional<QRect> anchorFrame(const QWindow *button);

// Returns at once; the work goes on on the main thread. `anchor` reads the button's anchor frame.
// Not ready by the deadline (no frame at all): nothing is shown. `completion` runs once the attempt
// is over, `settled` when the following ends (the popover closed, or the time is up). Showing the
// popover's window is what brings the program forward.
void reveal(std::function<std::optional<QRect>()> anchor, std::function<bool()> isShown, std::function<void()> show,
            std::function<void(const QRect &)> reposition, std::function<void()> settled,
            std::function<void()> completion, Timing timing = {});

} // namespace StatusItemReveal
} // namespace LarkmoorKit
