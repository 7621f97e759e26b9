/*
 * Reads one portal setting over D-Bus, either blocking or through a callback, and follows its
 * changes by signal. Both reads send the same call and pass the reply through one helper, which
 * turns failures into an empty optional. Values from replies and signals are unwrapped alike, so
 * callers get the same plain form by each route.
 */
#include "platform/portal_setting.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace Tamble {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.Settings");
constexpr int kTimeoutMs = 2000;

// Read wraps the value in one variant more than SettingChanged does; either unwraps here.
QVariant unwrapped(QVariant value)
{
    // Loops until no D-Bus variant is left, so a value wrapped twice and one wrapped once both end
    // as the bare value.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

std::optional<QVariant> valueOf(const QDBusMessage &reply)
{
    // A timeout arrives as an error message, so it gives no value here, as does a reply without
    // arguments.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return unwrapped(reply.arguments().constFirst());
}

} // namespace

PortalSetting::PortalSetting(const QDBusConnection &bus, QString group, QString key, QObject *parent)
    : QObject(parent), m_bus(bus), m_group(std::move(group)), m_key(std::move(key))
{
}

std::optional<QVariant> PortalSetting::read() const
{
    if (!m_bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("Read"));
    call << m_group << m_key;
    // Blocks the calling thread without running its event loop.
    return valueOf(m_bus.call(call, QDBus::Block, kTimeoutMs));
}

void PortalSetting::read(std::function<void(const std::optional<QVariant> &)> answer)
{
    if (!m_bus.isConnected()) {
        // Without a bus the callback runs at once, before this method returns.
        answer(std::nullopt);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("Read"));
    call << m_group << m_key;
    // The watcher is a child of this object, so destroying the object first means the answer is
    // never called.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, answer = std::move(answer)] {
        watcher->deleteLater();
        answer(valueOf(watcher->reply()));
    });
}

void PortalSetting::watch()
{
    if (m_watching || !m_bus.isConnected())
        return;
    // The bus finds the slot's parameter types by name, which nothing may have registered yet.
    qRegisterMetaType<QDBusVariant>();
    // Stores the result of connecting, so a failed attempt can be repeated by calling again.
    m_watching = m_bus.connect(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("SettingChanged"), this,
                               SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

void PortalSetting::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    // The subscription covers every setting the portal announces, so others are dropped here.
    if (group == m_group && key == m_key)
        Q_EMIT changed(unwrapped(value.variant()));
}

} // namespace Tamble
