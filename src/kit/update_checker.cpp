/*
 * Turns a probe of the update facade into a state that a view can show. check() enters Checking
 * and starts a timer; the probe's answer or the time-out, whichever comes first, sets the next
 * state and calls off the other. Releases found in the background are remembered in m_knownUpdate,
 * which reset() falls back to. State changes go through setState(), which also notifies the view.
 */
#include "kit/update_checker.h"

#include "kit/app_config.h"

#include <QCoreApplication>

namespace LarkmoorKit {

UpdateChecker &UpdateChecker::shared()
{
    // Created on first use and never deleted. If that first call comes from another thread, the
    // object moves to the application's thread, where its slots then run.
    static UpdateChecker *checker = [] {
        auto *instance = new UpdateChecker(UpdateFacade::shared());
        if (auto *app = QCoreApplication::instance())
            instance->moveToThread(app->thread());
        return instance;
    }();
    return *checker;
}

UpdateChecker::UpdateChecker(UpdateFacade &facade, int probeTimeoutMs, QObject *parent)
    : QObject(parent), m_facade(facade), m_timeoutMs(probeTimeoutMs)
{
    connect(&facade, &UpdateFacade::started, this, &UpdateChecker::availabilityChanged);
    connect(&facade, &UpdateFacade::updateFoundInBackground, this, &UpdateChecker::noteBackgroundUpdate);
}

bool UpdateChecker::isAvailable() const
{
    return qEnvironmentVariableIsSet("LMK_UPDATE_PROBE_STUB") || m_facade.canCheck();
}

UpdateChecker::State UpdateChecker::restingState() const
{
    if (m_knownUpdate)
        return UpdateAvailable{*m_knownUpdate};
    return Idle{};
}

void UpdateChecker::noteBackgroundUpdate(const QString &version)
{
    // Noted even during a check. If a background check names 2.1 while the pane is checking and
    // the pane's probe then fails, Failed is shown, and reset() brings 2.1 back.
    m_knownUpdate = version;
    // A check of the pane's own answers for itself.
    if (std::holds_alternative<Checking>(m_state))
        return;
    if (m_state != State(UpdateAvailable{version}))
        setState(UpdateAvailable{version});
}

QString UpdateChecker::stateName() const
{
    return std::visit(
        [](const auto &state) -> QString {
            using T = std::decay_t<decltype(state)>;
            // The last branch stands for Failed; an alternative added to State without a branch
            // here would also read as "failed".
            if constexpr (std::is_same_v<T, UpToDate>)
                return QStringLiteral("upToDate");
            else if constexpr (std::is_same_v<T, UpdateAvailable>)
                return QStringLiteral("updateAvailable");
            else if constexpr (std::is_same_v<T, Idle>)
                return QStringLiteral("idle");
            else if constexpr (std::is_same_v<T, Checking>)
                return QStringLiteral("checking");
            else
                return QStringLiteral("failed");
        },
        m_state);
}

QString UpdateChecker::version() const
{
    if (const auto *upToDate = std::get_if<UpToDate>(&m_state))
        return upToDate->version;
    if (const auto *available = std::get_if<UpdateAvailable>(&m_state))
        return available->version;
    return QString();
}

void UpdateChecker::cancelTimeout()
{
    if (m_probeTimeout) {
        m_probeTimeout->stop();
        m_probeTimeout->deleteLater();
    }
    m_probeTimeout = nullptr;
}

void UpdateChecker::setState(State state)
{
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void UpdateChecker::check()
{
    // The stub answers within this call: Checking is never entered, and neither the timer nor the
    // facade is touched.
    if (qEnvironmentVariableIsSet("LMK_UPDATE_PROBE_STUB")) {
        const QString stub = qEnvironmentVariable("LMK_UPDATE_PROBE_STUB");
        if (stub == u"available")
            setState(UpdateAvailable{AppVersion::current()});
        else if (stub == u"failed")
            setState(Failed{});
        else
            setState(UpToDate{AppVersion::current()});
        return;
    }
    setState(Checking{});
    // A check started during another drops the old timer here, and probe() replaces the old
    // completion, so one of each remains.
    cancelTimeout();
    auto *timeout = new QTimer(this);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, this, [this, timeout] {
        timeout->deleteLater();
        // installUpdate() sets Idle without stopping the timer; this test keeps such a late
        // time-out from showing Failed.
        if (!std::holds_alternative<Checking>(m_state))
            return;
        // Forgotten first, so that an answer arriving after the time-out cannot replace Failed.
        m_facade.cancelPendingProbe();
        setState(Failed{});
    });
    // Started and stored before the probe, because without an updater probe() calls the completion
    // before it returns, and the completion must find this timer to cancel it.
    timeout->start(m_timeoutMs);
    m_probeTimeout = timeout;

    m_facade.probe([self = QPointer<UpdateChecker>(this)](const UpdateFacade::ProbeOutcome &outcome) {
        if (!self)
            return;
        self->cancelTimeout();
        if (const auto *available = std::get_if<UpdateFacade::UpdateAvailable>(&outcome)) {
            self->m_knownUpdate = available->version;
            self->setState(UpdateAvailable{available->version});
        } else if (std::holds_alternative<UpdateFacade::UpToDate>(outcome)) {
            self->m_knownUpdate.reset();
            self->setState(UpToDate{AppVersion::current()});
        } else {
            // m_knownUpdate is kept: a failed check says nothing against a release found earlier,
            // while an up-to-date answer clears it.
            self->setState(Failed{});
        }
    });
}

void UpdateChecker::installUpdate()
{
    m_facade.checkForUpdatesNow();
    setState(Idle{});
}

void UpdateChecker::reset()
{
    cancelTimeout();
    m_facade.cancelPendingProbe();
    // A release found earlier is still there to install when the pane is shown again.
    setState(restingState());
}

} // namespace LarkmoorKit
