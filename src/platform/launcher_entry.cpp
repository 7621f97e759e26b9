/*
 * Builds and sends a D-Bus signal carrying the application URI and a property map. The URI comes
 * from the desktop file ID, and the object path is a hash of that URI, so both stay the same for
 * the object's lifetime.
 */
#include "platform/launcher_entry.h"

#include <QCryptographicHash>
#include <QDBusMessage>
#include <QVariantMap>

#include <algorithm>

namespace Tamble {

LauncherEntry::LauncherEntry(const QDBusConnection &bus, const QString &desktopFileId)
    : m_bus(bus)
    , m_desktopFileId(desktopFileId)
{
}

QString LauncherEntry::appURI() const
{
    return QStringLiteral("application://%1.desktop").arg(m_desktopFileId);
}

QString LauncherEntry::objectPath() const
{
    // Listeners match on the signal's first argument; the path only has to be a valid one of ours.
    const QByteArray hash = QCryptographicHash::hash(appURI().toUtf8(), QCryptographicHash::Md5).toHex();
    // Hex digits are valid in an object path, while the URI's colon and dots are not.
    return QStringLiteral("/com/canonical/unity/launcherentry/%1").arg(QString::fromLatin1(hash));
}

bool LauncherEntry::setProgress(std::optional<double> fraction)
{
    if (!m_bus.isConnected())
        return false;
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), std::clamp(fraction.value_or(0.0), 0.0, 1.0));
    // With no fraction this sends 0.0 and false; 1.5 sends 1.0 and true.
    properties.insert(QStringLiteral("progress-visible"), fraction.has_value());
    QDBusMessage signal = QDBusMessage::createSignal(objectPath(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    signal << appURI() << properties;
    // True means the message was queued, not that anyone received it.
    return m_bus.send(signal);
}

} // namespace Tamble
