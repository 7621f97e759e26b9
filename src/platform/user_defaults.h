#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace Tamble {

// The program's user defaults ("tamble." and "larkmoorkit." keys) over an INI file. The INI form
// keeps every scalar as text; the typed readers turn it back into what was written. Safe to use
// from any thread; `changed` is emitted on the thread that wrote.
class UserDefaults : public QObject
{
    Q_OBJECT
public:
    // The process-wide defaults: "<XDG config>/larkmoor/tamble.conf".
    static UserDefaults &standard();
    explicit UserDefaults(const QString &filePath, QObject *parent = nullptr);
    ~UserDefaults() override;

    bool contains(const QString &key) const;
    QVariant value(const QString &key) const;

    std::optional<bool> boolValue(const QString &key) const;
    bool boolValue(const QString &key, bool fallback) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<qint64> integerValue(const QString &key) const;
    std::optional<double> doubleValue(const QString &key) const;
    QStringList stringList(const QString &key) const; // empty when absent

    void set(const QString &key, const QVariant &value);
    void remove(const QString &key);
    // Reads the file again: another process of the program may have written it since.
    void sync();
    QString fileName() const;

Q_SIGNALS:
    void changed(const QString &key);

private:
    mutable QMutex m_lock;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace Tamble
