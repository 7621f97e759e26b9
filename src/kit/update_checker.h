#pragma once

#include "kit/update_facade.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <variant>

namespace LarkmoorKit {

// The model behind the About pane's update line: one silent probe of the update facade turned into
// a state a view can show, with a 20 s time-out. The environment variable "LMK_UPDATE_PROBE_STUB"
// ("available", "failed", anything else: up to date) replaces the probe. Main thread only.
class UpdateChecker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString stateName READ stateName NOTIFY stateChanged)
    Q_PROPERTY(QString version READ version NOTIFY stateChanged)
public:
    struct UpToDate
    {
        QString version;
        bool operator==(const UpToDate &) const = default;
    };
    struct UpdateAvailable
    {
        QString version;
        bool operator==(const UpdateAvailable &) const = default;
    };
    struct Idle
    {
        bool operator==(const Idle &) const = default;
    };
    struct Checking
    {
        bool operator==(const Checking &) const = default;
    };
    struct Failed
    {
        bool operator==(const Failed &) const = default;
    };
    using State = std::variant<UpToDate, UpdateAvailable, Idle, Checking, Failed>;

    static UpdateChecker &shared();

    explicit UpdateChecker(UpdateFacade &facade, int probeTimeoutMs = 20000, QObject *parent = nullptr);

    const State &state() const { return m_state; }
    // "upToDate", "updateAvailable", "idle", "checking" or "failed", and the version where there is one.
    QString stateName() const;
    QString version() const;

    Q_INVOKABLE void check();
    Q_INVOKABLE void installUpdate();
    Q_INVOKABLE void reset();

Q_SIGNALS:
    // Every assignment of the state.
    void stateChanged();

private:
    void setState(State state);
    void cancelTimeout();

    UpdateFacade &m_facade;
    int m_timeoutMs;
    State m_state = Idle{};
    QPointer<QTimer> m_probeTimeout;
};

} // namespace LarkmoorKit
