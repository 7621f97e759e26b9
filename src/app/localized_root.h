#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

class QQmlEngine;

namespace Tamble {

class UserDefaults;

// What wraps every window's content: follows "tamble.uiLanguage" and "tamble.appearance" in the
// user defaults. A new language is installed and every QML engine registered here retranslates its
// texts at once, without a restart; a new appearance is applied. Main thread.
class LocalizedRoot : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY languageCodeChanged)
public:
    static LocalizedRoot &shared();
    explicit LocalizedRoot(UserDefaults &defaults, QObject *parent = nullptr);

    void addEngine(QQmlEngine *engine);
    // The code installed for the stored setting.
    QString languageCode() const { return m_code; }

    // Fills a catalog format's placeholders ("%lld", "%@") for QML, which looks the format up itself.
    Q_INVOKABLE QString fill(const QString &format, const QVariantList &arguments) const;

    // Resolves and installs the stored language; retranslates when the code changed.
    void evaluateLanguage();
    // Applies the stored appearance.
    void evaluateAppearance();

Q_SIGNALS:
    void languageCodeChanged();

private:
    UserDefaults *m_defaults;
    QString m_code;
    QList<QPointer<QQmlEngine>> m_engines;
};

} // namespace Tamble
