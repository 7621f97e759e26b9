#include "settings/onboarding_window_presenter.h"

#include "kit/window_placement.h"
#include "platform/log.h"
#include "platform/user_defaults.h"
#include "queue/queue_model.h"
#include "settings/onboarding_presets.h"
#include "settings/permissions_model.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QWindow>

namespace Tamble {

OnboardingWindowPresenter &OnboardingWindowPresenter::shared()
{
    static OnboardingWindowPresenter *presenter = new OnboardingWindowPresenter;
    return *presenter;
}

OnboardingWindowPresenter::OnboardingWindowPresenter(QObject *parent)
    : QObject(parent)
{
}

OnboardingWindowPresenter::~OnboardingWindowPresenter()
{
    delete m_window.data();
}

void OnboardingWindowPresenter::setContext(Context context)
{
    m_context = context;
}

UserDefaults &OnboardingWindowPresenter::defaults() const
{
    return m_context.defaults ? *m_context.defaults : UserDefaults::standard();
}

bool OnboardingWindowPresenter::isCompleted() const
{
    return defaults().boolValue(QString::fromLatin1(kOnboardingCompletedKey), false);
}

void OnboardingWindowPresenter::present()
{
    if (m_window) {
        LarkmoorKit::WindowPlacement::moveToPreferredScreenIfNeeded(m_window);
        LarkmoorKit::WindowPlacement::bringForward(m_window);
        return;
    }
    if (!m_context.engine)
        return;
    QQmlComponent component(m_context.engine, QUrl(QStringLiteral("qrc:/qt/qml/Tamble/Settings/OnboardingWindow.qml")));
    QObject *created = component.createWithInitialProperties({
        {QStringLiteral("presenter"), QVariant::fromValue<QObject *>(this)},
        {QStringLiteral("preferences"), QVariant::fromValue<QObject *>(m_context.preferences)},
        {QStringLiteral("permissions"), QVariant::fromValue<QObject *>(&PermissionsModel::shared())},
        {QStringLiteral("presets"), QVariant::fromValue<QObject *>(m_context.presets ? m_context.presets : &OnboardingPresets::shared())},
    });
    auto *window = qobject_cast<QWindow *>(created);
    if (!window) {
        qCWarning(Log::app).noquote() << "Could not build the onboarding window:" << component.errorString();
        delete created;
        return;
    }
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    LarkmoorKit::WindowPlacement::centerOnPreferredScreen(window);
    LarkmoorKit::WindowPlacement::bringForward(window);
    m_window = window;
    Q_EMIT windowChanged();
}

void OnboardingWindowPresenter::finish()
{
    // Written before the window closes, so that the close does not read as quitting.
    defaults().set(QString::fromLatin1(kOnboardingCompletedKey), true);
    Q_EMIT completed();
    close();
}

void OnboardingWindowPresenter::close()
{
    if (!m_window)
        return;
    m_window->close();
    // A platform that hands back no close event still lets the window go.
    windowClosed();
}

void OnboardingWindowPresenter::windowClosed()
{
    if (!m_window)
        return;
    // Released on a later turn: the window is still inside its own close handler.
    m_window->deleteLater();
    m_window = nullptr;
    Q_EMIT windowChanged();
    if (!isCompleted())
        Q_EMIT quitRequested();
}

void OnboardingWindowPresenter::release()
{
    if (m_window) {
        // Hidden first, while every item is whole: hiding ends hovers, whose animations must not
        // start on items that are being destroyed.
        m_window->hide();
        delete m_window.data();
    }
    m_context = {};
    Q_EMIT windowChanged();
}

} // namespace Tamble
