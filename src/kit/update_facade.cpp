/*
 * Stands between the updater and the rest of the kit. start() creates the updater with
 * m_probeDelegate as its receiver; the delegate turns the answers into either the pending probe's
 * completion or the signal for a background find. At most one completion is pending, held in
 * m_probeCompletion. Until start() has obtained an updater, a probe fails at once and the other
 * checks do nothing.
 */
#include "kit/update_facade.h"

#include "kit/kit_log.h"
#include "platform/user_defaults.h"

#include <QCoreApplication>

namespace LarkmoorKit {

void UpdateProbeDelegate::updateFound(const AppcastItem &item)
{
    if (owner)
        owner->complete(UpdateFacade::UpdateAvailable{item.displayVersion});
}

void UpdateProbeDelegate::updateFoundInBackground(const AppcastItem &item)
{
    if (owner)
        Q_EMIT owner->updateFoundInBackground(item.displayVersion);
}

void UpdateProbeDelegate::noUpdateFound(const UpdaterError &error)
{
    // Both domain and code must match: the same code number from another domain counts as a
    // failure, not as being up to date.
    const bool noUpdate = error.domain == QLatin1StringView(kUpdaterErrorDomain) && error.code == UpdaterError::noUpdate;
    const UpdateFacade::ProbeOutcome outcome =
        noUpdate ? UpdateFacade::ProbeOutcome(UpdateFacade::UpToDate{}) : UpdateFacade::ProbeOutcome(UpdateFacade::Failed{});
    if (owner)
        owner->complete(outcome);
}

UpdateFacade &UpdateFacade::shared()
{
    static UpdateFacade *facade = [] {
        auto *instance = new UpdateFacade;
        if (auto *app = QCoreApplication::instance())
            instance->moveToThread(app->thread());
        return instance;
    }();
    return *facade;
}

UpdateFacade::UpdaterFactory UpdateFacade::standardUpdaterFactory()
{
    return [](UpdaterDelegate *delegate, const AppConfig &config) -> std::unique_ptr<Updater> {
        return std::make_unique<FeedUpdater>(FeedUpdater::settingsFor(config), delegate);
    };
}

UpdateFacade::UpdateFacade(UpdaterFactory factory, std::function<QDateTime()> now, QObject *parent)
    : QObject(parent), m_factory(std::move(factory)), m_now(std::move(now))
{
}

UpdateFacade::~UpdateFacade() = default;

const QLoggingCategory &UpdateFacade::logger() const
{
    return m_logger ? *m_logger : Log::updater();
}

void UpdateFacade::start(const AppConfig &config)
{
    // m_controller marks a finished start. If the factory returns null it stays empty, so a later
    // start() tries again with the configuration it is given.
    if (m_controller)
        return;
    m_loggerName = (config.bundleId + QStringLiteral(".Updater")).toUtf8();
    // The category keeps the pointer without copying the text, so the bytes live in a member
    // declared before it, which is destroyed after it.
    m_logger = std::make_unique<QLoggingCategory>(m_loggerName.constData(), QtInfoMsg);
    m_probeDelegate.owner = this;
    std::unique_ptr<Updater> updater = m_factory(&m_probeDelegate, config);
    if (!updater)
        return;
    // A choice the user made stays; without one, checks are automatic.
    if (!Tamble::UserDefaults::standard().contains(QString::fromLatin1(FeedUpdater::kAutomaticChecksKey)))
        updater->setAutomaticallyChecksForUpdates(true);
    updater->setUpdateCheckInterval(86400);
    (void)updater->clearFeedURLFromUserDefaults();
    // Stored before the signal, so that a listener that calls canCheck() in response already sees
    // the new updater.
    m_controller = std::move(updater);
    Q_EMIT started();
    checkOnLaunch();
}

bool UpdateFacade::canCheck() const
{
    return m_controller && m_controller->isConfigured();
}

void UpdateFacade::checkOnLaunch()
{
    // Without a feed or its key a check can only fail.
    if (!canCheck())
        return;
    // With no recorded check the date is taken as 1970, which makes the elapsed time far longer
    // than the limit, so the check runs.
    const QDateTime last = m_controller->lastUpdateCheckDate().value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    const double elapsed = double(last.msecsTo(m_now())) / 1000.0;
    // The limit is in seconds, four hours: a check 3 h ago gives 10800 and is skipped, one 5 h ago
    // gives 18000 and runs. A recorded date in the future gives a negative value and is skipped
    // too.
    if (elapsed > 14400) {
        m_controller->checkForUpdatesInBackground();
        return;
    }
    qCDebug(logger(), "skipping launch update check; last was %fs ago", elapsed);
}

void UpdateFacade::checkForUpdatesNow()
{
    if (m_controller)
        m_controller->checkForUpdates();
}

void UpdateFacade::probe(ProbeCompletion completion)
{
    if (!m_controller) {
        completion(Failed{});
        return;
    }
    // Stored before the request, so that an updater answering within the call finds its
    // completion.
    m_probeCompletion = std::move(completion);
    m_controller->checkForUpdateInformation();
}

void UpdateFacade::cancelPendingProbe()
{
    // Only the completion is forgotten; the updater is not told, and its answer then finds nothing
    // to call.
    m_probeCompletion = nullptr;
}

void UpdateFacade::complete(const ProbeOutcome &outcome)
{
    // Cleared before it is called, so a completion runs at most once.
    ProbeCompletion completion = std::exchange(m_probeCompletion, nullptr);
    // The member is already empty here, so a completion may start a new probe() from inside
    // without its new completion being lost.
    if (completion)
        completion(outcome);
}

} // namespace LarkmoorKit
