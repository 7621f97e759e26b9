#include "kit/popover_helpers.h"

#include "kit/permission_refresh_driver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <memory>

namespace LarkmoorKit {

bool PopoverFocusDismissPolicy::shouldDismiss(bool isShown, bool hasModalWindow, bool isNotTransient,
                                              bool activatedIsThisApplication)
{
    return isShown && !hasModalWindow && !isNotTransient && !activatedIsThisApplication;
}

bool PopoverRevealPolicy::shouldReveal(bool buttonReady, bool isShown, bool isRevealing)
{
    return buttonReady && !isShown && !isRevealing;
}

PopoverFocusDismissal::PopoverFocusDismissal(Popover &popover, std::function<bool()> hasModalWindow, QObject *parent)
    : QObject(parent),
      m_popover(popover),
      m_hasModalWindow(hasModalWindow ? std::move(hasModalWindow) : std::function<bool()>([] {
          return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QGuiApplication::modalWindow();
      }))
{
    connect(&ApplicationActivation::shared(), &ApplicationActivation::resignedActive, this,
            [this] { dismissIfNeeded(std::nullopt); });
}

void PopoverFocusDismissal::applicationActivated(std::optional<qint64> pid)
{
    dismissIfNeeded(pid);
}

void PopoverFocusDismissal::clickedInAnotherApplication()
{
    dismissIfNeeded(std::nullopt);
}

void PopoverFocusDismissal::dismissIfNeeded(std::optional<qint64> activatedPid)
{
    // An activation that names no application counts as another application's.
    const bool self = activatedPid && *activatedPid == QCoreApplication::applicationPid();
    if (PopoverFocusDismissPolicy::shouldDismiss(m_popover.isShown(), m_hasModalWindow(), !m_popover.isTransient(), self))
        m_popover.performClose();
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

void follow(const std::shared_ptr<Reveal> &reveal)
{
    if (!reveal->isShown()) {
        reveal->settled();
        return;
    }
    if (const auto frame = reveal->anchor(); frame && (!reveal->remembered || *reveal->remembered != *frame)) {
        reveal->reposition(*frame);
        reveal->remembered = frame;
    }
    if (reveal->deadline.hasExpired()) {
        reveal->settled();
        return;
    }
    QTimer::singleShot(milliseconds(reveal->timing.followTickSeconds), QCoreApplication::instance(),
                       [reveal] { follow(reveal); });
}

void settle(const std::shared_ptr<Reveal> &reveal)
{
    const auto frame = reveal->anchor();
    if (frame && reveal->last && *frame == *reveal->last)
        ++reveal->equalCount;
    else
        reveal->equalCount = 0;
    reveal->last = frame;

    bool ready = false;
    if (reveal->equalCount >= reveal->timing.equalReadings)
        ready = true;
    else if (reveal->deadline.hasExpired())
        ready = frame.has_value();
    else {
        QTimer::singleShot(milliseconds(reveal->timing.settleTickSeconds), QCoreApplication::instance(),
                           [reveal] { settle(reveal); });
        return;
    }
    if (!ready) {
        reveal->completion();
        return;
    }
    // Bringing the application forward is the show action's part: on Linux, activating the
    // popover's window is what activates the application.
    reveal->show();
    reveal->remembered = reveal->anchor();
    reveal->deadline = QDeadlineTimer(milliseconds(reveal->timing.followSeconds));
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
