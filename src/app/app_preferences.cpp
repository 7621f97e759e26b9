/*
 * Keeps the preference values in members, loaded at construction, and pushes changes out through
 * the setters. Each preference setter updates its member, emits its signal, then stores the value,
 * so a directly connected slot already reads the new value from the getter while the defaults
 * still hold the old one. A small process-wide flag beside them tells listeners when the interface
 * is installed or gone.
 */
#include "app/app_preferences.h"

#include "app/appearance.h"
#include "platform/user_defaults.h"

namespace Tamble {

AppPreferences &AppPreferences::shared()
{
    static AppPreferences *instance = new AppPreferences(UserDefaults::standard());
    return *instance;
}

// m_defaults must stay declared ahead of the Booleans: members initialise in declaration order,
// and readBool already goes through that pointer.
AppPreferences::AppPreferences(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(&defaults)
    , m_language(defaults.stringValue(QString::fromLatin1(kLanguageKey)).value_or(QStringLiteral("system")))
    , m_appearanceRaw(defaults.stringValue(QString::fromLatin1(kAppearanceKey)).value_or(QStringLiteral("auto")))
    , m_revealAfterConvert(readBool(kRevealAfterConvertKey, true))
    , m_showWindowOnDrop(readBool(kShowWindowOnDropKey, false))
    , m_notifyWhenFinished(readBool(kNotifyWhenFinishedKey, true))
{
}

bool AppPreferences::readBool(const char *key, bool fallback) const
{
    // A value of another kind (a word, say) reads as the default.
    return m_defaults->boolValue(QString::fromLatin1(key)).value_or(fallback);
}

void AppPreferences::setLanguage(const QString &language)
{
    if (language == m_language)
        return;
    m_language = language;
    Q_EMIT languageChanged();
    m_defaults->set(QString::fromLatin1(kLanguageKey), language);
}

void AppPreferences::setAppearanceRaw(const QString &appearance)
{
    if (appearance == m_appearanceRaw)
        return;
    m_appearanceRaw = appearance;
    Q_EMIT appearanceRawChanged();
    m_defaults->set(QString::fromLatin1(kAppearanceKey), appearance);
    // Runs last, so whatever reacts to the applied mode finds the member and the stored key
    // already changed.
    AppearanceApplier::shared().apply(appearanceModeFromName(appearance));
}

void AppPreferences::setRevealAfterConvert(bool value)
{
    // No equality check here: assigning true over true still emits the signal and writes the key.
    m_revealAfterConvert = value;
    Q_EMIT revealAfterConvertChanged();
    m_defaults->set(QString::fromLatin1(kRevealAfterConvertKey), value);
}

void AppPreferences::setShowWindowOnDrop(bool value)
{
    m_showWindowOnDrop = value;
    Q_EMIT showWindowOnDropChanged();
    m_defaults->set(QString::fromLatin1(kShowWindowOnDropKey), value);
}

void AppPreferences::setNotifyWhenFinished(bool value)
{
    m_notifyWhenFinished = value;
    Q_EMIT notifyWhenFinishedChanged();
    m_defaults->set(QString::fromLatin1(kNotifyWhenFinishedKey), value);
}

AppUIState &AppUIState::shared()
{
    static AppUIState *instance = new AppUIState;
    return *instance;
}

void AppUIState::setInstalled(bool installed)
{
    if (installed == m_installed)
        return;
    m_installed = installed;
    Q_EMIT isInstalledChanged();
}

} // namespace Tamble
