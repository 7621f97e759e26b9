/*
 * Keeps one INI-backed QSettings behind a mutex and turns its stored text back into typed values.
 * The typed readers go through value(), which holds the lock for the lookup alone, and then
 * convert their own copy unlocked. Writers change and sync the settings under the lock and
 * announce the key once it is released.
 */
#include "platform/user_defaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace Tamble {

UserDefaults &UserDefaults::standard()
{
    // The lambda runs once, on the first call, and C++ makes concurrent first callers wait for it.
    // The object is never deleted, so the reference stays valid during static destruction at exit.
    static UserDefaults *instance = [] {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        auto *defaults = new UserDefaults(QDir(folder).filePath(QStringLiteral("larkmoor/tamble.conf")));
        // The first caller may be a worker thread, so the object is handed to the application's
        // thread. Without an application object it stays with the thread that created it.
        if (auto *app = QCoreApplication::instance())
            defaults->moveToThread(app->thread());
        return defaults;
    }();
    return *instance;
}

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent), m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

UserDefaults::~UserDefaults() = default;

QString UserDefaults::fileName() const
{
    QMutexLocker locker(&m_lock);
    return m_settings->fileName();
}

bool UserDefaults::contains(const QString &key) const
{
    QMutexLocker locker(&m_lock);
    return m_settings->contains(key);
}

QVariant UserDefaults::value(const QString &key) const
{
    QMutexLocker locker(&m_lock);
    return m_settings->value(key);
}

std::optional<bool> UserDefaults::boolValue(const QString &key) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return std::nullopt;
    // A value set in this process can still be a real bool, while one read from the file is text,
    // so both forms are handled.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString text = v.toString().trimmed().toLower();
    if (text == u"true" || text == u"1" || text == u"yes")
        return true;
    if (text == u"false" || text == u"0" || text == u"no")
        return false;
    // Unrecognised text, such as "2", counts as no value, so the overload with a fallback returns
    // the fallback.
    return std::nullopt;
}

bool UserDefaults::boolValue(const QString &key, bool fallback) const
{
    return boolValue(key).value_or(fallback);
}

std::optional<QString> UserDefaults::stringValue(const QString &key) const
{
    const QVariant v = value(key);
    // Text with unquoted commas reads back from an INI file as a list, which is refused here
    // instead of being forced into one string.
    if (!v.isValid() || v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantList)
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> UserDefaults::integerValue(const QString &key) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    // Text has to be a whole number: "12" gives 12, while "12.5" or "abc" clears ok and gives
    // none.
    const qint64 n = v.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(const QString &key) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

QStringList UserDefaults::stringList(const QString &key) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return {};
    // The INI form reads a one-element list back as a plain string.
    if (v.typeId() == QMetaType::QString)
        return {v.toString()};
    return v.toStringList();
}

void UserDefaults::set(const QString &key, const QVariant &value)
{
    {
        QMutexLocker locker(&m_lock);
        m_settings->setValue(key, value);
        m_settings->sync();
    }
    // Emitted after the lock is released because a directly connected slot may call value(), and
    // QMutex is not recursive: it would deadlock. The signal also fires when the new value equals
    // the old one.
    Q_EMIT changed(key);
}

void UserDefaults::remove(const QString &key)
{
    {
        QMutexLocker locker(&m_lock);
        m_settings->remove(key);
        m_settings->sync();
    }
    // QSettings also removes the keys below this one, so removing "a" takes "a/b" with it, but the
    // signal carries just the key passed in.
    Q_EMIT changed(key);
}

void UserDefaults::sync()
{
    QMutexLocker locker(&m_lock);
    m_settings->sync();
}

} // namespace Tamble

// The meta-object code in this file's own object, so that the launcher, which uses this and little
// else of the platform layer, links none of the rest (the single-instance server, D-Bus).
#include "moc_user_defaults.cpp"
