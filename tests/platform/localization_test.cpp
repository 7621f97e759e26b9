/*
 * Checks the translations from two sides: the catalog files are read as XML and compared with the
 * keys found in the program's sources, and the running lookups are asked for texts in several
 * languages. The catalog checks need no installed language. The lookup tests switch the language
 * of the whole process, so they put English back and let the pending announcement run before they
 * end.
 */
#include "platform/localization.h"
#include "platform/localized_count.h"
#include "support/test_support.h"

#include <QDirIterator>
#include <QFile>
#include <QKeySequence>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace Tamble;

namespace {

// The placeholders of a format as (argument position, kind) pairs, in argument order.
QList<QPair<int, QChar>> placeholders(const QString &format)
{
    // Group 1 is all that follows the percent sign, group 2 an explicit position and group 3 the
    // conversion. A doubled percent sign is matched as a pair, so the d in "%%d" is not taken for
    // a placeholder.
    static const QRegularExpression pattern(QStringLiteral(R"(%(%|(?:(\d+)\$)?(@|(?:ll|l|h|q)?[diu])))"));
    QList<QPair<int, QChar>> out;
    int next = 1;
    auto it = pattern.globalMatch(format);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.captured(1) == u"%")
            continue;
        // Only placeholders without a number advance the counter: "%@ %lld" gives positions 1 and
        // 2, while "%2$@" keeps its own 2.
        const int position = m.captured(2).isEmpty() ? next++ : m.captured(2).toInt();
        // Integer widths are dropped, so "%d" and "%lld" count as the same kind, but a text and a
        // number do not.
        out.append({position, m.captured(3) == u"@" ? u's' : u'i'});
    }
    // Sorting lets a translation reorder its arguments: "%2$@ / %1$@" yields the same list as "%@
    // / %@".
    std::sort(out.begin(), out.end());
    return out;
}

struct Catalog
{
    QHash<QString, QString> texts; // id -> translation (a count text: its forms joined by newlines)
    QHash<QString, QStringList> forms; // id -> the forms of a count text
    QStringList unfinished;
    QStringList duplicated; // ids that stand twice, as a merge of two branches can leave them
};

// Reads a translation file message by message. Failures are recorded with EXPECT because ASSERT
// cannot be used in a function that returns a value, so the caller still gets whatever was read.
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
            // Kept until the next message starts, since the translation element that follows does
            // not carry the id itself.
            id = xml.attributes().value(QStringLiteral("id")).toString();
        } else if (xml.name() == u"translation") {
            const bool unfinished = xml.attributes().value(QStringLiteral("type")) == u"unfinished";
            // This has to be asked before the insert below, which replaces the earlier text and
            // would hide the repeat.
            if (catalog.texts.contains(id))
                catalog.duplicated << id;
            QString text;
            QStringList forms;
            // Runs to the closing translation tag. Reading a plural form consumes its own end tag,
            // so its words go into forms and not into text.
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isCharacters())
                    text += xml.text();
                else if (xml.isStartElement() && xml.name() == u"numerusform")
                    forms << xml.readElementText();
                else if (xml.isEndElement() && xml.name() == u"translation")
                    break;
            }
            // With plural forms present, text has gathered just the white space between them, so
            // the joined forms take its place.
            if (!forms.isEmpty()) {
                catalog.forms.insert(id, forms);
                text = forms.join(u'\n');
            }
            catalog.texts.insert(id, text);
            if (unfinished)
                catalog.unfinished << id;
        }
    }
    EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
    return catalog;
}

struct SourceKeys
{
    // Holds the keys of every matched call, including those from key tables and localizedString,
    // which go into neither set below. A key looked up both ways stands in both.
    QSet<QString> all;
    QSet<QString> counted; // looked up in the form for a count
    QSet<QString> plain;   // looked up without a count
};

// Every key the program looks up, found where the source names it.
SourceKeys keysUsedInSources()
{
    // Only a key written as a literal directly after the bracket is found. The optional comma in
    // group 3 tells a call with a second argument, such as qsTrId("k", n), from qsTrId("k").
    static const QRegularExpression call(QStringLiteral(
        R"re(\b(localized|localizedCount|localizedString|QT_TRID_NOOP|qtTrId|qsTrId)\(\s*"((?:[^"\\]|\\.)*)"\s*(,)?)re"));
    SourceKeys keys;
    // Only src is searched, so the made-up keys in these tests need no translation.
    QDirIterator it(QStringLiteral(TAMBLE_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        auto matches = call.globalMatch(text);
        while (matches.hasNext()) {
            const auto m = matches.next();
            const QString function = m.captured(1);
            const QString key = m.captured(2);
            keys.all.insert(key);
            // qsTrId/qtTrId take the count as their second argument; a table of keys
            // (QT_TRID_NOOP) is looked up elsewhere, so it tells nothing.
            if (function == u"localizedCount" || ((function == u"qsTrId" || function == u"qtTrId") && m.hasCaptured(3)))
                keys.counted.insert(key);
            else if (function == u"localized" || function == u"qsTrId" || function == u"qtTrId")
                keys.plain.insert(key);
        }
    }
    return keys;
}

} // namespace

TEST(Localization, EveryKeyInTheSourcesHasATextWithItsPlaceholdersInEveryCatalog)
{
    const SourceKeys sourceKeys = keysUsedInSources();
    const QSet<QString> &keys = sourceKeys.all;
    // Without these two checks, a scan that found nothing would let the loops below pass with
    // nothing compared.
    ASSERT_FALSE(keys.isEmpty());
    ASSERT_FALSE(sourceKeys.counted.isEmpty());
    // One form per plural category of the language, as its rule numbers them.
    const QHash<QString, int> formCounts{{QStringLiteral("en"), 2}, {QStringLiteral("de"), 2}, {QStringLiteral("es"), 2},
                                         {QStringLiteral("fr"), 2}, {QStringLiteral("tr"), 1}, {QStringLiteral("ja"), 1}};
    QSet<QString> firstIds;
    for (const QString &code : supportedLanguageCodes()) {
        const Catalog catalog = readCatalog(QStringLiteral(TAMBLE_SOURCE_DIR "/resources/i18n/tamble_%1.ts").arg(code));
        EXPECT_TRUE(catalog.unfinished.isEmpty()) << code.toStdString() << ": " << catalog.unfinished.join(u", ").toStdString();
        EXPECT_TRUE(catalog.duplicated.isEmpty())
            << code.toStdString() << " holds these keys twice (a merge left them; python3 tools/l10n_add.py --reformat keeps one): "
            << catalog.duplicated.join(u", ").toStdString();
        // A missing text is reported and skipped, so one run lists the gaps of all catalogs.
        for (const QString &key : keys) {
            const auto it = catalog.texts.constFind(key);
            if (it == catalog.texts.cend() || it->trimmed().isEmpty()) {
                ADD_FAILURE() << code.toStdString() << " has no text for \"" << key.toStdString() << '"';
                continue;
            }
            // A text without plural forms is treated as its own single form. The key itself spells
            // the placeholders, so "main.queue.count %lld" demands one integer at position 1 in
            // each form, the singular included.
            const QStringList forms = catalog.forms.value(key, {*it});
            for (const QString &form : forms)
                EXPECT_EQ(placeholders(form), placeholders(key))
                    << code.toStdString() << " \"" << key.toStdString() << "\": " << form.toStdString();
            // Being counted wins over being plain: a key looked up both ways must have plural
            // forms.
            if (sourceKeys.counted.contains(key)) {
                // A text outside any numerusform has 0 forms here, so Turkish and Japanese still
                // need their one form marked as such. A language without an entry in formCounts
                // expects 0, so a new language needs its number added there.
                EXPECT_EQ(catalog.forms.value(key).size(), formCounts.value(code))
                    << code.toStdString() << " \"" << key.toStdString() << "\" is looked up for a count: it needs the language's plural forms";
            } else if (sourceKeys.plain.contains(key)) {
                EXPECT_FALSE(catalog.forms.contains(key))
                    << code.toStdString() << " \"" << key.toStdString() << "\" has plural forms but is looked up without a count";
            }
        }
        const QSet<QString> ids(catalog.texts.keyBegin(), catalog.texts.keyEnd());
        // The first catalog read becomes the reference for the rest. Comparing whole sets also
        // finds leftover keys that no source names, as long as the catalogs differ in them.
        if (firstIds.isEmpty())
            firstIds = ids;
        EXPECT_EQ(ids, firstIds) << code.toStdString() << " holds other keys than the English catalog";
    }
}

TEST(Localization, FormatsPrintfStylePlaceholders)
{
    struct Case { const char *format; QVariantList arguments; const char *expected; };
    // A placeholder with no argument left becomes empty, while a lone percent sign and an unknown
    // conversion stay as written. Large numbers get no group separators.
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
    // The list is tried in order: Portuguese is not offered, so German is taken by its language
    // part, and with no match at all English is the answer. Case and the kind of separator do not
    // matter here.
    EXPECT_EQ(preferredSupportedLanguage({QStringLiteral("pt-BR"), QStringLiteral("de-DE")}), QStringLiteral("de"));
    EXPECT_EQ(preferredSupportedLanguage({QStringLiteral("pt-BR"), QStringLiteral("ko")}), QStringLiteral("en"));
    EXPECT_EQ(preferredSupportedLanguage({QStringLiteral("JA_jp")}), QStringLiteral("ja"));
    for (const QString &code : supportedLanguageCodes())
        EXPECT_EQ(resolveUILanguage(code), code);
    // Stored codes are matched exactly, unlike the list above: "DE" is no known code and resolves
    // as "system" does.
    EXPECT_EQ(resolveUILanguage(QStringLiteral("DE")), resolveUILanguage(QStringLiteral("system")));
    EXPECT_EQ(resolveUILanguage(QStringLiteral("klingon")), preferredSupportedLanguage());
    EXPECT_EQ(fromName<UILanguage>(u"system"), UILanguage::system);
    EXPECT_FALSE(fromName<UILanguage>(u"System").has_value());
}

TEST(Localization, SwitchingLanguageChangesLookupsAndAnnouncesItOnce)
{
    installUILanguage(QStringLiteral("de"));
    // Delivers the announcement of this first switch before the spy listens, so that it is not
    // counted below.
    Testing::processEvents();
    QSignalSpy spy(&LanguageNotifier::shared(), &LanguageNotifier::languageDidChange);

    EXPECT_EQ(currentUILanguageCode(), QStringLiteral("de"));
    EXPECT_EQ(localized("skip.cancelled"), QStringLiteral("Abgebrochen"));

    installUILanguage(QStringLiteral("de")); // no change: no announcement
    installUILanguage(QStringLiteral("fr"));
    EXPECT_EQ(spy.count(), 0) << "announced on the next turn of the event loop, not at once";
    // Lookups already answer in French although the signal is still waiting, so a listener that
    // reads texts on the signal gets the new language.
    EXPECT_EQ(localized("skip.cancelled"), QStringLiteral("Annulé"));
    Testing::processEvents();
    EXPECT_EQ(spy.count(), 1);

    // An unknown key serves as its own format, and its placeholders are still filled.
    EXPECT_EQ(localized("no.such.key %@", QStringLiteral("x")), QStringLiteral("no.such.key x"));
    installUILanguage(QStringLiteral("en"));
    Testing::processEvents();
    EXPECT_EQ(localized("skip.cancelled"), QStringLiteral("Cancelled"));
}

TEST(Localization, CountTextsTakeTheFormOfTheirCountInEachLanguage)
{
    // The count only chooses the form and the arguments fill it, because the two can differ: "Web
    // et 1 autre" is chosen by its second argument. Zero takes the plural in English but the
    // singular in French, and 5000000000 checks a count that does not fit in 32 bits.
    struct Case { const char *language; qint64 count; const char *key; QVariantList arguments; const char *expected; };
    const auto n = [](qint64 v) { return QVariant::fromValue(v); };
    const QString web = QStringLiteral("Web");
    const Case cases[] = {
        {"en", 1, "main.placeholder.queued %lld", {n(1)}, "1 conversion planned"},
        {"en", 0, "main.placeholder.queued %lld", {n(0)}, "0 conversions planned"},
        {"en", 21, "main.placeholder.queued %lld", {n(21)}, "21 conversions planned"},
        {"en", 1, "intent.convert.done_with_skips %lld %lld", {n(1), n(4)}, "Converted 1 file, skipped 4."},
        {"en", 5000000000, "main.queue.count %lld", {n(5000000000)}, "5000000000 files"},
        {"de", 1, "intent.convert.done %lld", {n(1)}, "1 Datei konvertiert."},
        {"de", 0, "intent.convert.done %lld", {n(0)}, "0 Dateien konvertiert."},
        {"de", 2, "main.result.working %lld", {n(2)}, "2 Dateien werden konvertiert"},
        {"es", 1, "intent.convert.done %lld", {n(1)}, "Se convirtió 1 archivo."},
        {"es", 3, "intent.convert.done %lld", {n(3)}, "Se convirtieron 3 archivos."},
        {"fr", 0, "main.placeholder.queued %lld", {n(0)}, "0 conversion prévue"},
        {"fr", 1, "main.placeholder.queued %lld", {n(1)}, "1 conversion prévue"},
        {"fr", 2, "main.placeholder.queued %lld", {n(2)}, "2 conversions prévues"},
        {"fr", 1, "main.run.preset_and_more %@ %lld", {web, n(1)}, "Web et 1 autre"},
        {"fr", 2, "main.run.preset_and_more %@ %lld", {web, n(2)}, "Web et 2 autres"},
        {"tr", 1, "intent.convert.done %lld", {n(1)}, "1 dosya dönüştürüldü."},
        {"tr", 7, "intent.convert.done %lld", {n(7)}, "7 dosya dönüştürüldü."},
        {"ja", 1, "main.queue.count %lld", {n(1)}, "1 個のファイル"},
        {"ja", 12, "main.queue.count %lld", {n(12)}, "12 個のファイル"},
    };
    for (const Case &c : cases) {
        installUILanguage(QString::fromUtf8(c.language));
        const QString format = localizedCountString(QString::fromUtf8(c.key), c.count);
        EXPECT_EQ(formatLocalized(format, c.arguments), QString::fromUtf8(c.expected)) << c.language << " " << c.count << " " << c.key;
    }
    installUILanguage(QStringLiteral("en"));
    Testing::processEvents();
}

TEST(Localization, CountTextsFollowTheInstalledLanguage)
{
    installUILanguage(QStringLiteral("es"));
    // No events are processed after the switch to Spanish, so the new forms must be in use at
    // once.
    EXPECT_EQ(localizedCount("main.result.converted %lld", 1, 1), QStringLiteral("1 archivo convertido"));
    EXPECT_EQ(localizedCount("main.result.converted %lld", 2, 2), QStringLiteral("2 archivos convertidos"));
    installUILanguage(QStringLiteral("en"));
    Testing::processEvents();
    EXPECT_EQ(localizedCount("main.result.converted %lld", 1, 1), QStringLiteral("1 file converted"));
}

// The menus name their keys in the interface's language through Qt's own catalogs, with the slips
// of those catalogs mended ("Backspae" in Japanese).
TEST(Localization, ShortcutKeysAreNamedInTheLanguageAsTheDesktopSpellsThem)
{
    // The Japanese file stands for Qt's whole set: without those translations the German and
    // French names below could not appear.
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ja.qm")))
        GTEST_SKIP() << "Qt's own translations are not installed";
    struct Case { const char *language; const char *keys; const char *expected; };
    const Case cases[] = {
        {"en", "Ctrl+Backspace", "Ctrl+Backspace"},
        {"ja", "Ctrl+Backspace", "Ctrl+Backspace"},
        {"ja", "Ctrl+Shift+Z", "Ctrl+Shift+Z"},
        {"de", "Ctrl+Backspace", "Strg+Rücktaste"},
        {"fr", "Ctrl+Backspace", "Ctrl+Effacement"},
    };
    for (const Case &c : cases) {
        installUILanguage(QString::fromUtf8(c.language));
        // NativeText is the form that goes through the installed translations; PortableText would
        // give the English names in any language.
        EXPECT_EQ(QKeySequence(QString::fromUtf8(c.keys)).toString(QKeySequence::NativeText), QString::fromUtf8(c.expected))
            << c.language << " " << c.keys;
    }
    installUILanguage(QStringLiteral("en"));
    Testing::processEvents();
}

// The catalogs speak as their desktop does: its menu names, one voice, one word for a preset.
TEST(Localization, CatalogsUseTheirDesktopsMenuNamesVoiceAndTerms)
{
    struct MenuNames { const char *language; const char *file; const char *edit; const char *view; const char *help; };
    const MenuNames menus[] = {
        {"en", "File", "Edit", "View", "Help"},
        {"de", "Datei", "Bearbeiten", "Ansicht", "Hilfe"},
        {"fr", "Fichier", "Édition", "Affichage", "Aide"},
        {"es", "Archivo", "Edición", "Ver", "Ayuda"},
        {"ja", "ファイル", "編集", "表示", "ヘルプ"},
        {"tr", "Dosya", "Düzen", "Görünüm", "Yardım"},
    };
    // Words a catalog must not use: the other form of address, the other platform's verbs and the
    // synonyms of the chosen term.
    const QHash<QString, QRegularExpression> denied{
        {QStringLiteral("de"), QRegularExpression(QStringLiteral(R"(\b(du|dich|dir|dein\w*|Vorgabe\w*|Voreinstellung\w*|Ablage|Darstellung|\w*sicher(n|st|t)|gesichert\w*|widerrufen)\b)"),
                                                  QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption)},
        {QStringLiteral("fr"), QRegularExpression(QStringLiteral(R"(\b(tu|toi|ton|tes)\b)"), QRegularExpression::CaseInsensitiveOption)},
        {QStringLiteral("tr"), QRegularExpression(QStringLiteral(R"(hazır ayar)"), QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption)},
        {QStringLiteral("es"), QRegularExpression(QStringLiteral(R"(preestablecid\w*|\bajustes? (nuevo|preestablecido)|este ajuste|del ajuste)"), QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption)},
    };
    for (const MenuNames &m : menus) {
        const QString code = QString::fromUtf8(m.language);
        // The catalog is read from its file, so this test leaves the installed language alone.
        const Catalog catalog = readCatalog(QStringLiteral(TAMBLE_SOURCE_DIR "/resources/i18n/tamble_%1.ts").arg(code));
        EXPECT_EQ(catalog.texts.value(QStringLiteral("menu.bar.file")), QString::fromUtf8(m.file)) << m.language;
        EXPECT_EQ(catalog.texts.value(QStringLiteral("menu.bar.edit")), QString::fromUtf8(m.edit)) << m.language;
        EXPECT_EQ(catalog.texts.value(QStringLiteral("menu.bar.view")), QString::fromUtf8(m.view)) << m.language;
        EXPECT_EQ(catalog.texts.value(QStringLiteral("menu.bar.help")), QString::fromUtf8(m.help)) << m.language;
        // English and Japanese have no list of denied words, so for them only the menu names are
        // checked.
        const auto rule = denied.constFind(code);
        if (rule == denied.cend())
            continue;
        for (auto it = catalog.texts.cbegin(); it != catalog.texts.cend(); ++it) {
            // A count text holds its forms joined by newlines, so one search covers them all. It
            // stops at the first hit, so a text with two denied words names only the first until
            // that one is gone.
            const auto match = rule->match(*it);
            EXPECT_FALSE(match.hasMatch()) << m.language << " \"" << it.key().toStdString() << "\" says \""
                                           << match.captured(0).toStdString() << "\": " << it->toStdString();
        }
    }
}
