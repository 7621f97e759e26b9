#pragma once

#include "platform/enum_names.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <concepts>
#include <optional>

namespace Tamble {

// The user-interface language setting ("tamble.uiLanguage").
enum class UILanguage { system, en, tr, de, es, fr, ja };

template <>
struct EnumNames<UILanguage>
{
    static constexpr std::array<std::pair<UILanguage, const char *>, 7> cases{{
        {UILanguage::system, "system"},
        {UILanguage::en, "en"},
        {UILanguage::tr, "tr"},
        {UILanguage::de, "de"},
        {UILanguage::es, "es"},
        {UILanguage::fr, "fr"},
        {UILanguage::ja, "ja"},
    }};
};

// The six language codes the program speaks, in settings order.
QStringList supportedLanguageCodes();

// A stored setting to a language code: one of the six codes stands for itself; "system" and
// anything else follow the system's preferred languages.
QString resolveUILanguage(const QString &stored);
// The first of the preferred languages (default: the system's) whose first two letters name a
// supported language, else "en".
QString preferredSupportedLanguage();
QString preferredSupportedLanguage(const QStringList &preferredLanguages);

// Installs the catalog of a language code for every lookup from now on. Replacing a language that
// was installed before announces it with LanguageNotifier::languageDidChange on the next turn of
// the main event loop. Call on the main thread.
void installUILanguage(const QString &code);
// The code installed last; "en" until a language has been installed.
QString currentUILanguageCode();

// The program's localized-string lookup: a key answers in the installed language; a key without a
// text answers with the key itself.
class TambleLocalizedBundle
{
public:
    static QString localizedString(const QString &key);
    static QString localizedString(const char *key) { return localizedString(QString::fromUtf8(key)); }
    // The text of a key in one of the six languages, whatever language is installed; none when the
    // program has no catalog of that language. A key without a text answers with the key itself.
    static std::optional<QString> localizedString(const QString &key, const QString &languageCode);
};

// Fills a printf-style format the way the catalogs write them: "%@" takes a string, "%lld", "%ld"
// and "%d" an integer, "%1$@" names its argument by position, "%%" is a percent sign. Integers are
// written in plain decimal.
QString formatLocalized(const QString &format, const QVariantList &arguments);

namespace detail {
inline QVariant localizedArgument(const QString &text) { return text; }
inline QVariant localizedArgument(const char *text) { return QString::fromUtf8(text); }
template <std::integral T>
QVariant localizedArgument(T value) { return QVariant::fromValue(qint64(value)); }
} // namespace detail

// Looks a key up and fills its placeholders: localized("skip.too_large %@", sizeText).
template <typename... Args>
QString localized(const char *key, const Args &...args)
{
    const QString format = TambleLocalizedBundle::localizedString(key);
    return formatLocalized(format, QVariantList{detail::localizedArgument(args)...});
}

// Announces a replaced user-interface language: the program's "tamble.languageDidChange".
class LanguageNotifier : public QObject
{
    Q_OBJECT
public:
    static LanguageNotifier &shared();

Q_SIGNALS:
    void languageDidChange();

private:
    LanguageNotifier() = default;
};

} // namespace Tamble
