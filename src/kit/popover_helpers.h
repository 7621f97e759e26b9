#pragma once

#include <QObject>
#include <QRect>

#include <functional>
#include <optional>

class QWindow;

namespace LarkmoorKit {

namespace PopoverFocusDismissPolicy {
// Close exactly when the popover is shown, no modal window is open, the popover closes by itself
// when focus leaves (transient), and the application that came forward is not this one.
bool shouldDismiss(bool isShown, bool hasModalWindow, bool isNotTransient, bool activatedIsThisApplication);
} // namespace PopoverFocusDismissPolicy

namespace PopoverRevealPolicy {
// Reveal exactly when the status item's button is ready and the popover is neither shown nor being revealed.
bool shouldReveal(bool buttonReady, bool isShown, bool isRevealing);
} // namespace PopoverRevealPolicy

// What dismissal needs of a popover.
class Popover
{
public:
    virtual ~Popover() = default;
    virtual bool isShown() const = 0;
    virtual bool isTransient() const = 0;
    virtual void performClose() = 0;
};

// Closes a transient popover as soon as the user's focus leaves the application. Linux desktops
// tell an application when it stops being active; they tell it nothing of clicks in, or the
// activation of, other applications, so those two paths are taken only when something reports them.
class PopoverFocusDismissal : public QObject
{
    Q_OBJECT
public:
    explicit PopoverFocusDismissal(Popover &popover, std::function<bool()> hasModalWindow = {}, QObject *parent = nullptr);

    // Another application came forward: its process, or none when it cannot be told.
    void applicationActivated(std::optional<qint64> pid);
    void clickedInAnotherApplication();

private:
    void dismissIfNeeded(std::optional<qint64> activatedPid);

    Popover &m_popover;
    std::function<bool()> m_hasModalWindow;
};

// Shows a status item's popover once its button has settled on screen, then keeps it anchored to
// the button for a while.
namespace StatusItemReveal {

struct Timing
{
    double settleDeadlineSeconds = 3.0;
    double settleTickSeconds = 1.0 / 60.0;
    int equalReadings = 8; // after the first: nine equal readings in a row
    double followSeconds = 2.5;
    double followTickSeconds = 0.1;
};

// The frame of the window holding the button, when it is visible, on a screen and not flat.
std::optional<QRect> anchorFrame(const QWindow *button);

// Returns at once; the work goes on on the main thread. Not ready within the deadline (no frame
// at all): nothing is shown. `completion` runs once the attempt is over, `settled` when the
// following phase ends.
void reveal(std::function<std::optional<QRect>()> anchor, std::function<bool()> isShown, std::function<void()> show,
            std::function<void(const QRect &)> reposition, std::function<void()> settled,
            std::function<void()> completion, Timing timing = {});

} // namespace StatusItemReveal
} // namespace LarkmoorKit
