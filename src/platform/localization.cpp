#include "platform/localization.h"
#include "platform/localized_count.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QMutex>
#include <QThread>
#include <QTranslator>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

namespace Tamble {
namespace {

struct LanguageState
{
    QMutex lock;
    QString currentCode = QStringLiteral("en");
    std::shared_ptr<QTranslator> override; // the installed catalog, or none
    std::shared_ptr<QTranslator> qtTexts;  // Qt's own texts in the language (key names), or none
};

LanguageState &state()
{
    static LanguageState instance;
    return instance;
}

QString catalogPath(const QString &code)
{
    return QStringLiteral(":/i18n/tamble_%1.qm").arg(code);
}

// Qt's own texts in a language, with the slips of its catalogs that the menus would show mended.
class QtTexts : public QTranslator
{
public:
    explicit QtTexts(QString code) : m_code(std::move(code)) {}

    QString translate(const char *context, const char *source, const char *disambiguation, int n) const override
    {
        struct Mend { const char *language, *context, *source, *slip, *text; };
        static constexpr Mend mends[] = {
            // Qt 6.4's Japanese catalog misspells the key the Edit menu shows for Clear Queue.
            {"ja", "QShortcut", "Backspace", "Backspae", "Backspace"},
        };
        const QString text = QTranslator::translate(context, source, disambiguation, n);
        for (const Mend &mend : mends) {
            if (m_code == QLatin1StringView(mend.language) && qstrcmp(context, mend.context) == 0
                && qstrcmp(source, mend.source) == 0 && text == QLatin1StringView(mend.slip))
                return QString::fromUtf8(mend.text);
        }
        return text;
    }

private:
    QString m_code;
};

// Qt's own texts (the key names of shortcuts: "Strg" for "Ctrl") in the language, when installed.
std::shared_ptr<QTranslator> qtTextsFor(const QString &code)
{
    auto translator = std::make_shared<QtTexts>(code);
    if (code != QLatin1StringView("en")
        && translator->load(QStringLiteral("qtbase_") + code, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return translator;
    return nullptr;
}

} // namespace

QStringList supportedLanguageCodes()
{
    return {QStringLiteral("en"), QStringLiteral("tr"), QStringLiteral("de"),
            QStringLiteral("es"), QStringLiteral("fr"), QStringLiteral("ja")};
}

QString resolveUILanguage(const QString &stored)
{
    if (supportedLanguageCodes().contains(stored))
        return stored;
    return preferredSupportedLanguage();
}

QString preferredSupportedLanguage()
{
    return preferredSupportedLanguage(QLocale::system().uiLanguages());
}

QString preferredSupportedLanguage(const QStringList &preferredLanguages)
{
    const QStringList codes = supportedLanguageCodes();
    for (const QString &language : preferredLanguages) {
        const QString prefix = language.left(2).toLower();
        if (codes.contains(prefix))
            return prefix;
    }
    return QStringLiteral("en");
}

void installUILanguage(const QString &code)
{
    auto &s = state();
    std::shared_ptr<QTranslator> previous;
    {
        QMutexLocker locker(&s.lock);
        if (code == s.currentCode && s.override)
            return;
        previous = s.override;
    }

    std::shared_ptr<QTranslator> next;
    const QString path = catalogPath(code);
    if (QFile::exists(path)) {
        auto translator = std::make_shared<QTranslator>();
        if (translator->load(path))
            next = std::move(translator);
    }

    {
        QMutexLocker locker(&s.lock);
        s.currentCode = code;
        s.override = next;
    }

    // QML's qsTrId goes through the application's translators, so the catalog is installed there
    // too. Lookups from C++ read the override directly and work without an application object.
    if (auto *app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread()) {
        if (previous)
            QCoreApplication::removeTranslator(previous.get());
        if (s.qtTexts)
            QCoreApplication::removeTranslator(s.qtTexts.get());
        s.qtTexts = qtTextsFor(code);
        if (s.qtTexts)
            QCoreApplication::installTranslator(s.qtTexts.get());
        if (next)
            QCoreApplication::installTranslator(next.get());
    }

    if (previous) {
        QMetaObject::invokeMethod(
            &LanguageNotifier::shared(), [] { Q_EMIT LanguageNotifier::shared().languageDidChange(); },
            Qt::QueuedConnection);
    }
}

QString currentUILanguageCode()
{
    auto &s = state();
    QMutexLocker locker(&s.lock);
    return s.currentCode;
}

namespace {

// Counts beyond int pick their form as the largest int does: every language's rule treats both alike.
int numerusCount(std::optional<qint64> count)
{
    if (!count)
        return -1;
    return int(std::clamp<qint64>(*count < 0 ? -*count : *count, 0, std::numeric_limits<int>::max()));
}

std::shared_ptr<QTranslator> installedCatalog()
{
    auto &s = state();
    QMutexLocker locker(&s.lock);
    return s.override;
}

QString lookUp(const std::shared_ptr<QTranslator> &translator, const QString &key, std::optional<qint64> count)
{
    const QByteArray id = key.toUtf8();
    const int n = numerusCount(count);
    QString text = translator ? translator->translate(nullptr, id.constData(), nullptr, n)
                              : QCoreApplication::translate(nullptr, id.constData(), nullptr, n);
    return text.isEmpty() ? key : text;
}

// One catalog per language, loaded on first use and kept: answering in every language (as a
// factory preset's name check does) must not reload six catalogs each time.
std::shared_ptr<QTranslator> catalogOf(const QString &languageCode)
{
    static QMutex lock;
    static QHash<QString, std::shared_ptr<QTranslator>> catalogs;
    QMutexLocker locker(&lock);
    auto it = catalogs.constFind(languageCode);
    if (it == catalogs.cend()) {
        std::shared_ptr<QTranslator> loaded;
        if (supportedLanguageCodes().contains(languageCode)) {
            auto candidate = std::make_shared<QTranslator>();
            if (candidate->load(catalogPath(languageCode)))
                loaded = std::move(candidate);
        }
        it = catalogs.insert(languageCode, loaded);
    }
    return *it;
}

} // namespace

QString TambleLocalizedBundle::localizedString(const QString &key)
{
    return lookUp(installedCatalog(), key, std::nullopt);
}

QString localizedCountString(const QString &key, qint64 count)
{
    return lookUp(installedCatalog(), key, count);
}

std::optional<QString> TambleLocalizedBundle::localizedString(const QString &key, const QString &languageCode)
{
    const auto translator = catalogOf(languageCode);
    if (!translator)
        return std::nullopt;
    return lookUp(translator, key, std::nullopt);
}

QString formatLocalized(const QString &format, const QVariantList &arguments)
{
    QString out;
    out.reserve(format.size() + 16);
    qsizetype nextArgument = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        if (c != u'%' || i + 1 >= n) {
            out.append(c);
            continue;
        }
        qsizetype j = i + 1;
        if (format.at(j) == u'%') {
            out.append(u'%');
            i = j;
            continue;
        }
        // Optional position: digits followed by '$'.
        qsizetype position = -1;
        qsizetype k = j;
        while (k < n && format.at(k).isDigit())
            ++k;
        if (k > j && k < n && format.at(k) == u'$') {
            position = format.mid(j, k - j).toLongLong() - 1;
            j = k + 1;
        }
        // Conversion: '@', or an integer conversion with its length modifiers.
        qsizetype end = j;
        while (end < n && (format.at(end) == u'l' || format.at(end) == u'h' || format.at(end) == u'q'))
            ++end;
        if (end >= n) {
            out.append(format.mid(i));
            break;
        }
        const QChar conversion = format.at(end);
        const bool isString = conversion == u'@' && end == j;
        const bool isInteger = conversion == u'd' || conversion == u'i' || conversion == u'u';
        if (!isString && !isInteger) {
            out.append(c);
            continue;
        }
        const qsizetype index = position >= 0 ? position : nextArgument++;
        if (index >= 0 && index < arguments.size()) {
            const QVariant &argument = arguments.at(index);
            if (isInteger)
                out.append(QString::number(argument.toLongLong()));
            else
                out.append(argument.toString());
        }
        i = end;
    }
    return out;
}

LanguageNotifier &LanguageNotifier::shared()
{
    static LanguageNotifier *instance = [] {
        auto *notifier = new LanguageNotifier;
        if (auto *app = QCoreApplication::instance())
            notifier->moveToThread(app->thread());
        return notifier;
    }();
    return *instance;
}

} // namespace Tamble

// The meta-object code in this file's own object, so that the launcher, which uses this and little
// else of the platform layer, links none of the rest (the single-instance server, D-Bus).
#include "moc_localization.cpp"
