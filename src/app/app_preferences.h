#pragma once

#include <QObject>
#include <QString>

namespace Tamble {

class UserDefaults;

// The user's preferences, read from the user defaults once and written straight back on every
// change, so that whoever reads the keys directly sees the current values. Main thread.
class AppPreferences : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(QString appearanceRaw READ appearanceRaw WRITE setAppearanceRaw NOTIFY appearanceRawChanged)
    Q_PROPERTY(bool revealAfterConvert READ revealAfterConvert WRITE setRevealAfterConvert NOTIFY revealAfterConvertChanged)
    Q_PROPERTY(bool showWindowOnDrop READ showWindowOnDrop WRITE setShowWindowOnDrop NOTIFY showWindowOnDropChanged)
    Q_PROPERTY(bool notifyWhenFinished READ notifyWhenFinished WRITE setNotifyWhenFinished NOTIFY notifyWhenFinishedChanged)
public:
    static constexpr const char *kLanguageKey = "tamble.uiLanguage";
    static constexpr const char *kAppearanceKey = "tamble.appearance";
    static constexpr const char *kRevealAfterConvertKey = "tamble.revealAfterConvert";
    static constexpr const char *kShowWindowOnDropKey = "tamble.showWindowOnDrop";
    static constexpr const char *kNotifyWhenFinishedKey = "tamble.notifyWhenFinished";

    // Over the standard user defaults, made on first use.
    static AppPreferences &shared();
    explicit AppPreferences(UserDefaults &defaults, QObject *parent = nullptr);

    UserDefaults &defaults() const { return *m_defaults; }

    QString language() const { return m_language; }
    QString appearanceRaw() const { return m_appearanceRaw; }
    bool revealAfterConvert() const { return m_revealAfterConvert; }
    bool showWindowOnDrop() const { return m_showWindowOnDrop; }
    bool notifyWhenFinished() const { return m_notifyWhenFinished; }

    // An equal value writes nothing.
    void setLanguage(const QString &language);
    // An equal value writes and applies nothing; a new one is stored, then applied.
    void setAppearanceRaw(const QString &appearance);
    // The Booleans are stored at every assignment, also of an unchanged value.
    void setRevealAfterConvert(bool value);
    void setShowWindowOnDrop(bool value);
    void setNotifyWhenFinished(bool value);

Q_SIGNALS:
    void languageChanged();
    void appearanceRawChanged();
    void revealAfterConvertChanged();
    void showWindowOnDropChanged();
    void notifyWhenFinishedChanged();

private:
    bool readBool(const char *key, bool fallback) const;

    UserDefaults *m_defaults;
    QString m_language;
    QString m_appearanceRaw;
    bool m_revealAfterConvert;
    bool m_showWindowOnDrop;
    bool m_notifyWhenFinished;
};

// Whether the application's interface is installed (onboarding completed and the services up).
class AppUIState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isInstalled READ isInstalled NOTIFY isInstalledChanged)
public:
    static AppUIState &shared();
    explicit AppUIState(QObject *parent = nullptr) : QObject(parent) {}

    bool isInstalled() const { return m_installed; }
    void setInstalled(bool installed);

Q_SIGNALS:
    void isInstalledChanged();

private:
    bool m_installed = false;
};

} // namespace Tamble
