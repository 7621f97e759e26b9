/*
 * Keeps the interface language and the appearance in step with the user defaults. A changed
 * language key is resolved to a code and installed; if the code is new, the default locale and the
 * registered engines follow before languageCodeChanged() is emitted. A changed appearance key goes
 * to the shared AppearanceApplier.
 */
#include "app/localized_root.h"

#include "app/app_preferences.h"
#include "app/appearance.h"
#include "platform/localization.h"
#include "platform/user_defaults.h"

#include <QLocale>
#include <QQmlEngine>

namespace Tamble {

LocalizedRoot &LocalizedRoot::shared()
{
    static LocalizedRoot *instance = new LocalizedRoot(UserDefaults::standard());
    return *instance;
}

LocalizedRoot::LocalizedRoot(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(&defaults)
    , m_code(currentUILanguageCode())
{
    // Queued, so the work runs from the event loop and reads the value stored by then, not the one
    // at the time of the signal.
    connect(m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == QLatin1StringView(AppPreferences::kLanguageKey))
            evaluateLanguage();
        else if (key == QLatin1StringView(AppPreferences::kAppearanceKey))
            evaluateAppearance();
    }, Qt::QueuedConnection);
}

void LocalizedRoot::addEngine(QQmlEngine *engine)
{
    // Engines are not owned: one that is destroyed leaves a null entry, which the retranslation
    // skips.
    if (!m_engines.contains(engine))
        m_engines.append(engine);
}

void LocalizedRoot::evaluateLanguage()
{
    const QString stored = m_defaults->stringValue(QString::fromLatin1(AppPreferences::kLanguageKey))
                               .value_or(QStringLiteral("system"));
    const QString code = resolveUILanguage(stored);
    installUILanguage(code);
    // The language is installed either way; only a different code goes on to the locale and the
    // windows.
    if (code == m_code)
        return;
    m_code = code;
    // Formatters inside the windows follow the chosen language.
    QLocale::setDefault(QLocale(code));
    // Comes after the code and the default locale are set, since bindings evaluated again here may
    // read both.
    for (const QPointer<QQmlEngine> &engine : std::as_const(m_engines)) {
        if (engine)
            engine->retranslate();
    }
    Q_EMIT languageCodeChanged();
}

QString LocalizedRoot::fill(const QString &format, const QVariantList &arguments) const
{
    // The cast below drops a fraction: 3.0 becomes 3, and 2.7 becomes 2.
    QVariantList converted;
    for (const QVariant &argument : arguments) {
        // QML numbers arrive as doubles; the catalogs' integer placeholders take whole numbers.
        if (argument.typeId() == QMetaType::Double)
            converted.append(QVariant::fromValue(qint64(argument.toDouble())));
        else
            converted.append(argument);
    }
    return formatLocalized(format, converted);
}

void LocalizedRoot::evaluateAppearance()
{
    const QString stored = m_defaults->stringValue(QString::fromLatin1(AppPreferences::kAppearanceKey))
                               .value_or(QStringLiteral("auto"));
    AppearanceApplier::shared().apply(appearanceModeFromName(stored));
}

} // namespace Tamble
