#pragma once

#include "kit/update_facade.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>
#include <variant>

namespace LarkmoorKit {

// The model behind the About pane's update line: one silent probe of the update facade turned into
// a state a view can show, with a 20 s time-out. The environment variable "LMK_UPDATE_PROBE_STUB"
// ("available", "failed", anything else: up to date) replaces the probe. A release that a background
// check found is kept and shown whenever no check of the pane's own is under way. Main thread only.
class UpdateChecker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString stateName READ stateName NOTIFY stateChanged)
    Q_PROPERTY(QString version READ version NOTIFY stateChanged)
    Q_PROPERTY(bool available READ isAvailable NOTIFY availabilityChanged)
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
    // Whether a check can give an answer: the updater has a feed and its key, or the environment
    // stands in for the probe. Without it the view offers no check at all.
    bool isAvailable() const;

    Q_INVOKABLE void check();
    Q_INVOKABLE void installUpdate();
    Q_INVOKABLE void reset();

Q_SIGNALS:
    // Every assignment of the state.
    void stateChanged();
    void availabilityChanged();

private:
    void setState(State state);
    void cancelTimeout();
    void noteBackgroundUpdate(const QString &version);
    // Idle, or the release a background check found.
    State restingState() const;

    UpdateFacade &m_facade;
    int m_timeoutMs;
    State m_state = Idle{};
    QPointer<QTimer> m_probeTimeout;
    // The release the newest answer named, from the pane's checks or a background one.
    std::optional<QString> m_knownUpdate;
};

} // namespace LarkmoorKit
