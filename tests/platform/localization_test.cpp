#include "platform/localization.h"
#include "support/test_support.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace Tamble;

namespace {

// The placeholders of a format as (argument position, kind) pairs, in argument order.
QList<QPair<int, QChar>> placeholders(const QString &format)
{
    static const QRegularExpression pattern(QStringLiteral(R"(%(%|(?:(\d+)\$)?(@|(?:ll|l|h|q)?[diu])))"));
    QList<QPair<int, QChar>> out;
    int next = 1;
    auto it = pattern.globalMatch(format);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.captured(1) == u"%")
            continue;
        const int position = m.captured(2).isEmpty() ? next++ : m.captured(2).toInt();
        out.append({position, m.captured(3) == u"@" ? u's' : u'i'});
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct Catalog
{
    QHash<QString, QString> texts; // id -> translation
    QStringList unfinished;
    QStringList duplicated; // ids that stand twice, as a merge of two branches can leave them
};

Catalog readCatalog(const QString &path)
{
    Catalog catalog;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QXmlStreamReader xml(&file);
    QString id;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"message") {
            id = xml.attributes().value(QStringLiteral("id")).toString();
        } else if (xml.name() == u"translation") {
            const bool unfinished = xml.attributes().value(QStringLiteral("type")) == u"unfinished";
            const QString text = xml.readElementText();
            if (catalog.texts.contains(id))
                catalog.duplicated << id;
            catalog.texts.insert(id, text);
            if (unfinished)
                catalog.unfinished << id;
        }
    }
    EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
    return catalog;
}

// Every key the program looks up, found where the source names it.
QSet<QString> keysUsedInSources()
{
    static const QRegularExpression call(
        QStringLiteral(R"re(\b(?:localized|localizedString|QT_TRID_NOOP|qtTrId|qsTrId)\(\s*"((?:[^"\\]|\\.)*)")re"));
    QSet<QString> keys;
    QDirIterator it(QStringLiteral(TAMBLE_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        auto matches = call.globalMatch(text);
        while (matches.hasNext())
            keys.insert(matches.next().captured(1));
    }
    return keys;
}

} // namespace

TEST(Localization, EveryKeyInTheSourcesHasATextWithItsPlaceholdersInEveryCatalog)
{
    const QSet<QString> keys = keysUsedInSources();
    ASSERT_FALSE(keys.isEmpty());
    QSet<QString> firstIds;
    for (const QString &code : supportedLanguageCodes()) {
        const Catalog catalog = readCatalog(QStringLiteral(TAMBLE_SOURCE_DIR "/resources/i18n/tamble_%1.ts").arg(code));
        EXPECT_TRUE(catalog.unfinished.isEmpty()) << code.toStdString() << ": " << catalog.unfinished.join(u", ").toStdString();
        EXPECT_TRUE(catalog.duplicated.isEmpty())
            << code.toStdString() << " holds these keys twice (a merge left them; python3 tools/l10n_add.py --reformat keeps one): "
            << catalog.duplicated.join(u", ").toStdString();
        for (const QString &key : keys) {
            const auto it = catalog.texts.constFind(key);
            if (it == catalog.texts.cend() || it->trimmed().isEmpty()) {
                ADD_FAILURE() << code.toStdString() << " has no text for \"" << key.toStdString() << '"';
                continue;
            }
            EXPECT_EQ(placeholders(*it), placeholders(key))
                << code.toStdString() << " \"" << key.toStdString() << "\": " << it->toStdString();
        }
        const QSet<QString> ids(catalog.texts.keyBegin(), catalog.texts.keyEnd());
        if (firstIds.isEmpty())
            firstIds = ids;
        EXPECT_EQ(ids, firstIds) << code.toStdString() << " holds other keys than the English catalog";
    }
}

TEST(Localization, FormatsPrintfStylePlaceholders)
{
    struct Case { const char *format; QVariantList arguments; const char *expected; };
    const Case cases[] = {
        {"%@ of %lld", {QStringLiteral("Two"), qint64(3)}, "Two of 3"},
        {"%2$@ / %1$@", {QStringLiteral("a"), QStringLiteral("b")}, "b / a"},
        {"%d%% done", {qint64(-4)}, "-4% done"},
        {"%ld items", {qint64(1234567)}, "1234567 items"},
        {"no arguments", {}, "no arguments"},
        {"missing %@", {}, "missing "},
        {"stray %", {}, "stray %"},
        {"unknown %f", {qint64(1)}, "unknown %f"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatLocalized(QString::fromUtf8(c.format), c.arguments), QString::fromUtf8(c.expected)) << c.format;
}

TEST(Localization, ResolvesTheStoredLanguage)
{
    EXPECT_EQ(preferredSupportedLanguage({QStringLiteral("pt-BR"), QStringLiteral("de-DE")}), QStringLiteral("de"));
    EXPECT_EQ(preferredSupportedLanguage({QStringLiteral("pt-BR"), QStringLiteral("ko")}), QStringLiteral("en"));
    EXPECT_EQ(preferredSupportedLanguage({QStringLiteral("JA_jp")}), QStringLiteral("ja"));
    for (const QString &code : supportedLanguageCodes())
        EXPECT_EQ(resolveUILanguage(code), code);
    EXPECT_EQ(resolveUILanguage(QStringLiteral("DE")), resolveUILanguage(QStringLiteral("system")));
    EXPECT_EQ(resolveUILanguage(QStringLiteral("klingon")), preferredSupportedLanguage());
    EXPECT_EQ(fromName<UILanguage>(u"system"), UILanguage::system);
    EXPECT_FALSE(fromName<UILanguage>(u"System").has_value());
}

TEST(Localization, SwitchingLanguageChangesLookupsAndAnnouncesItOnce)
{
    installUILanguage(QStringLiteral("de"));
    Testing::processEvents();
    QSignalSpy spy(&LanguageNotifier::shared(), &LanguageNotifier::languageDidChange);

    EXPECT_EQ(currentUILanguageCode(), QStringLiteral("de"));
    EXPECT_EQ(localized("skip.cancelled"), QStringLiteral("Abgebrochen"));

    installUILanguage(QStringLiteral("de")); // no change: no announcement
    installUILanguage(QStringLiteral("fr"));
    EXPECT_EQ(spy.count(), 0) << "announced on the next turn of the event loop, not at once";
    EXPECT_EQ(localized("skip.cancelled"), QStringLiteral("Annulé"));
    Testing::processEvents();
    EXPECT_EQ(spy.count(), 1);

    EXPECT_EQ(localized("no.such.key %@", QStringLiteral("x")), QStringLiteral("no.such.key x"));
    installUILanguage(QStringLiteral("en"));
    Testing::processEvents();
    EXPECT_EQ(localized("skip.cancelled"), QStringLiteral("Cancelled"));
}
