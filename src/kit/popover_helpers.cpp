/*
 * Decides when a popover closes or may be revealed, and runs the reveal itself as a chain of
 * single-shot timer steps. `settle` polls the anchor until it holds still, shows the popover and
 * hands over to `follow`, which moves it with the anchor until it closes or the time is up. Both
 * phases share one `Reveal` record, kept alive by whichever step is pending, and one deadline
 * field that is restarted between them.
 */
#include "kit/popover_helpers.h"

#include "kit/permission_refresh_driver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <memory>

namespace LarkmoorKit {

bool PopoverFocusDismissPolicy::shouldDismiss(bool isShown, bool hasModalWindow, bool isNotTransient,
                                              bool activatedIsThisProgram)
{
    return isShown && !hasModalWindow && !isNotTransient && !activatedIsThisProgram;
}

bool PopoverRevealPolicy::shouldReveal(bool buttonReady, bool isShown, bool isRevealing)
{
    return buttonReady && !isShown && !isRevealing;
}

PopoverFocusDismissal::PopoverFocusDismissal(Popover &popover, std::function<bool()> hasModalWindow, QObject *parent)
    : QObject(parent),
      m_popover(popover),
      m_hasModalWindow(hasModalWindow ? std::move(hasModalWindow) : std::function<bool()>([] {
          // The cast answers false for a program without a graphical application, so no modal
          // window is looked up there.
          return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QGuiApplication::modalWindow();
      }))
{
    // The program stopped being active: whatever came forward is not this program.
    connect(&ApplicationActivation::shared(), &ApplicationActivation::resignedActive, this, [this] {
        if (PopoverFocusDismissPolicy::shouldDismiss(m_popover.isShown(), m_hasModalWindow(), !m_popover.isTransient(), false))
            m_popover.performClose();
    });
}

namespace StatusItemReveal {
namespace {

int milliseconds(double seconds)
{
    return std::max(0, int(std::lround(seconds * 1000.0)));
}

struct Reveal
{
    std::function<std::optional<QRect>()> anchor;
    std::function<bool()> isShown;
    std::function<void()> show;
    std::function<void(const QRect &)> reposition;
    std::function<void()> settled;
    std::function<void()> completion;
    Timing timing;
    QDeadlineTimer deadline;
    std::optional<QRect> last;
    int equalCount = 0;
    std::optional<QRect> remembered;
};

// With the application object as context, a step runs on its thread and is dropped once that
// object is gone.
void later(double seconds, std::function<void()> step)
{
    QTimer::singleShot(milliseconds(seconds), QCoreApplication::instance(), std::move(step));
}

void follow(const std::shared_ptr<Reveal> &reveal)
{
    if (!reveal->isShown()) {
        reveal->settled();
        return;
    }
    // A missing frame leaves the popover where it is; only a frame that differs from the last one
    // used moves it.
    if (const auto frame = reveal->anchor(); frame && reveal->remembered != frame) {
        reveal->reposition(*frame);
        reveal->remembered = frame;
    }
    if (reveal->deadline.hasExpired()) {
        reveal->settled();
        return;
    }
    later(reveal->timing.followTickSeconds, [reveal] { follow(reveal); });
}

void settle(const std::shared_ptr<Reveal> &reveal)
{
    const auto frame = reveal->anchor();
    // The first reading counts 0 and each equal one adds 1, so with 8 required the ninth equal
    // reading is enough, eight ticks of 17 ms after the first. A changed or missing frame starts
    // again at 0.
    reveal->equalCount = frame && frame == reveal->last ? reveal->equalCount + 1 : 0;
    reveal->last = frame;

    bool ready = false;
    if (reveal->equalCount >= reveal->timing.equalReadings) {
        ready = true;
    } else if (reveal->deadline.hasExpired()) {
        // When time runs out, a button that is still moving is good enough, but one without a
        // frame is not: then only `completion` runs, never `settled`.
        ready = frame.has_value();
    } else {
        later(reveal->timing.settleTickSeconds, [reveal] { settle(reveal); });
        return;
    }
    if (!ready) {
        reveal->completion();
        return;
    }
    reveal->show();
    reveal->remembered = reveal->anchor();
    reveal->deadline = QDeadlineTimer(milliseconds(reveal->timing.followSeconds));
    // The first check runs at once, so if `show` did not leave the popover shown, `settled` runs
    // before `completion`.
    follow(reveal);
    reveal->completion();
}

} // namespace

std::optional<QRect> anchorFrame(const QWindow *button)
{
    if (!button || !button->isVisible() || !button->screen())
        return std::nullopt;
    const QRect frame = button->frameGeometry();
    if (frame.height() <= 0)
        return std::nullopt;
    return frame;
}

void reveal(std::function<std::optional<QRect>()> anchor, std::function<bool()> isShown, std::function<void()> show,
            std::function<void(const QRect &)> reposition, std::function<void()> settled,
            std::function<void()> completion, Timing timing)
{
    if (isShown()) {
        completion();
        return;
    }
    auto state = std::make_shared<Reveal>();
    state->anchor = std::move(anchor);
    state->isShown = std::move(isShown);
    state->show = std::move(show);
    state->reposition = std::move(reposition);
    state->settled = std::move(settled);
    state->completion = std::move(completion);
    state->timing = timing;
    state->deadline = QDeadlineTimer(milliseconds(timing.settleDeadlineSeconds));
    settle(state);
}

} // namespace StatusItemReveal
} // namespace LarkmoorKit
