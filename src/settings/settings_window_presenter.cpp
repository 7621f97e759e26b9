/*
 * Keeps at most one settings window alive and hands it the router that names the section on
 * display. A show request passes the readiness check, sets the router's section, then either
 * raises the window already there or builds one from QML in the context's engine, so setContext
 * must supply an engine first. Closing clears the pointer at once and deletes the window later,
 * while release deletes it on the spot and empties the context.
 */
#include "settings/settings_window_presenter.h"

#include "kit/update_checker.h"
#include "kit/window_placement.h"
#include "platform/log.h"
#include "platform/user_defaults.h"
#include "queue/queue_model.h"
#include "settings/about_info.h"
#include "settings/permissions_model.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QWindow>

namespace Tamble {

void SettingsRouter::setSection(SettingsSection section)
{
    if (section == m_section)
        return;
    m_section = section;
    Q_EMIT sectionChanged();
}

void SettingsRouter::setSectionName(const QString &section)
{
    // An unrecognised name parses to nothing, so the current section stays and no signal goes out.
    if (const auto parsed = fromName<SettingsSection>(section))
        setSection(*parsed);
}

SettingsWindowPresenter &SettingsWindowPresenter::shared()
{
    // Allocated and never deleted, so its destructor does not run during static destruction, when
    // the application object may already be gone.
    static SettingsWindowPresenter *presenter = new SettingsWindowPresenter;
    return *presenter;
}

SettingsWindowPresenter::SettingsWindowPresenter(QObject *parent)
    : QObject(parent)
{
}

SettingsWindowPresenter::~SettingsWindowPresenter()
{
    delete m_window.data();
}

void SettingsWindowPresenter::setContext(Context context)
{
    m_context = std::move(context);
}

bool SettingsWindowPresenter::isReady() const
{
    // A check supplied in the context wins; the stored onboarding flag counts only without one,
    // and reads as false when unset.
    if (m_context.isReady)
        return m_context.isReady();
    return UserDefaults::standard().boolValue(QString::fromLatin1(kOnboardingCompletedKey), false);
}

void SettingsWindowPresenter::show(const QString &section)
{
    show(fromName<SettingsSection>(section));
}

void SettingsWindowPresenter::show(std::optional<SettingsSection> section)
{
    if (!isReady())
        return;
    // Set before the window is raised or built, so both cases find the router on the right
    // section. With no window, show() resets "about" to general; with one open on "about", it
    // stays there.
    if (section)
        m_router.setSection(*section);
    else if (!m_window)
        m_router.setSection(SettingsSection::general);
    if (m_window) {
        LarkmoorKit::WindowPlacement::moveToPreferredScreenIfNeeded(m_window);
        LarkmoorKit::WindowPlacement::bringForward(m_window);
        return;
    }
    if (!m_context.engine)
        return;

    QQmlComponent component(m_context.engine, QUrl(QStringLiteral("qrc:/qt/qml/Tamble/Settings/SettingsWindow.qml")));
    // Passed as initial properties, these are in place before the view's bindings first run.
    QObject *created = component.createWithInitialProperties({
        {QStringLiteral("presenter"), QVariant::fromValue<QObject *>(this)},
        {QStringLiteral("router"), QVariant::fromValue<QObject *>(&m_router)},
        {QStringLiteral("preferences"), QVariant::fromValue<QObject *>(m_context.preferences)},
        {QStringLiteral("permissions"), QVariant::fromValue<QObject *>(&PermissionsModel::shared())},
        {QStringLiteral("updates"),
         QVariant::fromValue<QObject *>(m_context.updates ? m_context.updates : &LarkmoorKit::UpdateChecker::shared())},
        {QStringLiteral("about"), QVariant::fromValue<QObject *>(&AboutInfo::shared())},
    });
    // Null both when creation failed and when the root object is not a window; in the second case
    // the object still has to be deleted here.
    auto *window = qobject_cast<QWindow *>(created);
    if (!window) {
        qCWarning(Log::app).noquote() << "Could not build the settings window:" << component.errorString();
        delete created;
        return;
    }
    // Keeps the QML garbage collector from deleting a window that this class deletes itself.
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    LarkmoorKit::WindowPlacement::restoreFrame(window, QString::fromLatin1(kAutosaveName), QSize(900, 600));
    LarkmoorKit::WindowPlacement::bringForward(window);
    m_window = window;
    Q_EMIT windowChanged();
}

void SettingsWindowPresenter::close()
{
    if (!m_window)
        return;
    m_window->close();
    // A platform that hands back no close event still lets the window go.
    windowClosed();
}

void SettingsWindowPresenter::windowClosed()
{
    if (!m_window)
        return;
    // Released on a later turn: the window is still inside its own close handler.
    m_window->deleteLater();
    // Cleared now rather than when the deferred delete runs, so a show() in between builds a new
    // window and the second windowClosed() call made by close() returns early.
    m_window = nullptr;
    Q_EMIT windowChanged();
}

void SettingsWindowPresenter::release()
{
    if (m_window) {
        // Hidden first, while every item is whole: hiding ends hovers, whose animations must not
        // start on items that are being destroyed.
        m_window->hide();
        delete m_window.data();
    }
    // Deleting the window has already nulled the QPointer. With the engine forgotten, show()
    // builds nothing until setContext is called again.
    m_context = {};
    Q_EMIT windowChanged();
}

} // namespace Tamble
