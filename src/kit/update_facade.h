#pragma once

#include "kit/app_config.h"
#include "kit/feed_updater.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <variant>

namespace LarkmoorKit {

class UpdateFacade;

// Receives the updater's answers for the facade, which it never keeps alive.
class UpdateProbeDelegate : public UpdaterDelegate
{
public:
    QPointer<UpdateFacade> owner;

    void updateFound(const AppcastItem &item) override;
    void noUpdateFound(const UpdaterError &error) override;
    void updateFoundInBackground(const AppcastItem &item) override;
};

// The kit's one entry into the software updater. It owns the updater, sets the kit's policy on it
// once at start, and offers the launch check, a check the user asked for, and a silent probe.
// Main thread only.
class UpdateFacade : public QObject
{
    Q_OBJECT
public:
    struct UpdateAvailable
    {
        QString version;
        bool operator==(const UpdateAvailable &) const = default;
    };
    struct UpToDate
    {
        bool operator==(const UpToDate &) const = default;
    };
    struct Failed
    {
        bool operator==(const Failed &) const = default;
    };
    using ProbeOutcome = std::variant<UpdateAvailable, UpToDate, Failed>;
    using ProbeCompletion = std::function<void(const ProbeOutcome &)>;
    // Makes the updater at start, for the configuration the start was given.
    using UpdaterFactory = std::function<std::unique_ptr<Updater>(UpdaterDelegate *delegate, const AppConfig &config)>;

    static UpdateFacade &shared();
    // The kit's own feed updater over the feed and key the configuration names.
    static UpdaterFactory standardUpdaterFactory();

    explicit UpdateFacade(UpdaterFactory factory = standardUpdaterFactory(),
                          std::function<QDateTime()> now = &QDateTime::currentDateTimeUtc, QObject *parent = nullptr);
    ~UpdateFacade() override;

    // Creates the updater once; later calls do nothing.
    void start(const AppConfig &config);
    void checkOnLaunch();
    void checkForUpdatesNow();
    // Answers on the main thread; without an updater at once with Failed. A newer probe replaces
    // a pending one, whose completion is then never called.
    void probe(ProbeCompletion completion);
    void cancelPendingProbe();

    // Whether checks can answer: started, over an updater that has a feed and its key.
    bool canCheck() const;
    // "larkmoorkit.Updater" until started, then "<bundle id>.Updater".
    const QLoggingCategory &logger() const;

Q_SIGNALS:
    // The updater was created: whether checks can answer may have changed.
    void started();
    // The launch check or an automatic check found a release: nobody waits for their answer.
    void updateFoundInBackground(const QString &version);

private:
    friend class UpdateProbeDelegate;
    void complete(const ProbeOutcome &outcome);

    UpdaterFactory m_factory;
    std::function<QDateTime()> m_now;
    std::unique_ptr<Updater> m_controller;
    QByteArray m_loggerName;
    std::unique_ptr<QLoggingCategory> m_logger;
    UpdateProbeDelegate m_probeDelegate;
    ProbeCompletion m_probeCompletion;
};

} // namespace LarkmoorKit
