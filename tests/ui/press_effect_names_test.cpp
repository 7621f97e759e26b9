// Every control of the program's views that a user reads as removing, clearing, stopping, quitting,
// discarding or undoing something (or as cancelling work under way) declares what its press does (its `pressEffect`), so that the
// focus keeper never hands it the focus and a click that it came under counts for nothing. This scan
// of the views' sources finds each button, menu item, action and door whose text, help or accessible
// name is one of the program's texts of that kind (in the English catalog) and holds it to that.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// The catalog's keys whose English text starts with one of these words.
const QStringList kLosingWordsOfNames = {QStringLiteral("Remove"), QStringLiteral("Clear"),   QStringLiteral("Stop"),
                                  QStringLiteral("Quit"),   QStringLiteral("Discard"), QStringLiteral("Delete"),
                                  QStringLiteral("Undo"),   QStringLiteral("Revert"),  QStringLiteral("Turn off")};

// "Cancel" is as often the safe answer of a question; these stop work under way.
const QStringList kStoppingKeys = {QStringLiteral("main.run.cancel"), QStringLiteral("result.working.cancel")};

QSet<QString> losingKeys()
{
    QFile file(QStringLiteral(TAMBLE_SOURCE_DIR "/resources/i18n/tamble_en.ts"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> keys(kStoppingKeys.cbegin(), kStoppingKeys.cend());
    QXmlStreamReader xml(&file);
    QString id;
    while (!xml.atEnd()) {
        if (!xml.readNextStartElement())
            continue;
        if (xml.name() == QLatin1String("message")) {
            id = xml.attributes().value(QLatin1String("id")).toString();
        } else if (xml.name() == QLatin1String("source")) {
            const QString text = xml.readElementText();
            for (const QString &word : kLosingWordsOfNames) {
                if (text == word || text.startsWith(word + u' '))
                    keys.insert(id);
            }
        }
    }
    return keys;
}

// Each object of a QML source with the text of its own bindings (what nested objects say aside),
// from the type name before its brace.
struct NamedObject
{
    QString type;
    int line = 0;
    QString own;
};

QList<NamedObject> namedObjectsOf(const QString &source)
{
    static const QRegularExpression typeBefore(QStringLiteral(R"re((?:^|[\s:;{\[,])([A-Z][\w]*(?:\.[A-Z]\w*)*)\s*$)re"));
    QList<NamedObject> done;
    // The open braces: an object's index in `open`, or -1 for a block of script or a literal.
    QList<NamedObject> open;
    QList<int> frames;
    QString code;      // what came since the last brace, to read the type before the next one
    int line = 1;
    auto ownText = [&](QChar c) {
        for (int i = int(frames.size()) - 1; i >= 0; --i) {
            if (frames[i] >= 0) {
                open[frames[i]].own += c;
                return;
            }
        }
    };
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        const QChar next = i + 1 < source.size() ? source[i + 1] : QChar();
        if (c == u'/' && next == u'/') {
            while (i < source.size() && source[i] != u'\n')
                ++i;
            --i;
            continue;
        }
        if (c == u'/' && next == u'*') {
            const qsizetype end = source.indexOf(QStringLiteral("*/"), i + 2);
            line += int(source.mid(i, (end < 0 ? source.size() : end) - i).count(u'\n'));
            i = end < 0 ? source.size() : end + 1;
            continue;
        }
        if (c == u'"' || c == u'\'' || c == u'`') {
            // A string is kept whole in the object's text, braces and all.
            qsizetype k = i + 1;
            while (k < source.size() && source[k] != c) {
                if (source[k] == u'\\')
                    ++k;
                ++k;
            }
            for (qsizetype j = i; j <= k && j < source.size(); ++j) {
                ownText(source[j]);
                if (source[j] == u'\n')
                    ++line;
            }
            code += QStringLiteral("\"\"");
            i = k;
            continue;
        }
        if (c == u'\n')
            ++line;
        if (c == u'{') {
            const auto type = typeBefore.match(code);
            ownText(c);
            if (type.hasMatch()) {
                frames.append(int(open.size()));
                open.append({type.captured(1), line, QString()});
            } else {
                frames.append(-1);
            }
            code.clear();
            continue;
        }
        if (c == u'}') {
            if (!frames.isEmpty()) {
                const int frame = frames.takeLast();
                if (frame >= 0)
                    done.append(open[frame]);
            }
            ownText(c);
            code.clear();
            continue;
        }
        ownText(c);
        code += c;
    }
    return done;
}

// "file:line type" of each control that reads as losing something and does not say what its press does.
QStringList undeclared(const QString &file, const QString &source, const QSet<QString> &keys)
{
    static const QRegularExpression control(QStringLiteral(R"re((Button|MenuItem|Action|Switch|Door)$)re"));
    static const QRegularExpression text(QStringLiteral(R"re(qsTrId\(\s*"([^"]+)"\s*\))re"));
    static const QRegularExpression declared(QStringLiteral(R"re(\bpressEffect\s*:)re"));
    QStringList found;
    for (const NamedObject &object : namedObjectsOf(source)) {
        if (!control.match(object.type.section(u'.', -1)).hasMatch() || declared.match(object.own).hasMatch())
            continue;
        for (auto match = text.globalMatch(object.own); match.hasNext();) {
            if (keys.contains(match.next().captured(1))) {
                found.append(QStringLiteral("%1:%2 %3").arg(file).arg(object.line).arg(object.type));
                break;
            }
        }
    }
    return found;
}

} // namespace

TEST(PressEffectNames, TheScanFindsAControlThatReadsAsLosingSomethingAndSaysNothing)
{
    const QSet<QString> keys = losingKeys();
    ASSERT_TRUE(keys.contains(QStringLiteral("permissions.action.remove")));
    ASSERT_TRUE(keys.contains(QStringLiteral("main.queue.clear")));
    ASSERT_FALSE(keys.contains(QStringLiteral("permissions.action.allow")));
    const struct
    {
        const char *view;
        bool flagged;
    } cases[] = {
        {"Item {\n  TambleSecondaryButton {\n    text: qsTrId(\"permissions.action.remove\")\n  }\n}", true},
        {"Item {\n  TambleSecondaryButton {\n    pressEffect: PressEffect.TurnsOff\n    text: qsTrId(\"permissions.action.remove\")\n  }\n}", false},
        {"T.Action { objectName: \"x\"; text: qsTrId(\"menu.clear_queue\"); onTriggered: { f() } }", true},
        {"T.Action { readonly property int pressEffect: PressEffect.Clears; text: qsTrId(\"menu.clear_queue\") }", false},
        {"GlyphButton { help: ok ? qsTrId(\"main.row.remove\") : \"\"; contentItem: Item { } }", true},
        // A text, a heading or a chip with such words is no control.
        {"Item {\n  Text { text: qsTrId(\"main.queue.clear\") }\n}", false},
        // What a nested object says is its own: the button around it names nothing.
        {"TambleSecondaryButton { text: qsTrId(\"main.toolbar.history\"); contentItem: Text { text: qsTrId(\"main.queue.clear\") } }", false},
        // A brace in a string does not end the object.
        {"TambleSecondaryButton { objectName: \"a}\"; text: qsTrId(\"main.queue.clear\") }", true},
        {"Button { text: qsTrId(\"permissions.action.allow\") }", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(!undeclared(QStringLiteral("View.qml"), QString::fromUtf8(c.view), keys).isEmpty(), c.flagged) << c.view;
    EXPECT_EQ(undeclared(QStringLiteral("View.qml"), QStringLiteral("Item {\n\n  GlyphButton { help: qsTrId(\"main.row.remove\") }\n}"), keys),
              QStringList{QStringLiteral("View.qml:3 GlyphButton")});
}

TEST(PressEffectNames, EveryControlThatReadsAsLosingSomethingSaysWhatItsPressDoes)
{
    const QSet<QString> keys = losingKeys();
    ASSERT_GT(keys.size(), 10) << "the catalog was not read";
    QDirIterator files(QStringLiteral(TAMBLE_SOURCE_DIR "/src"), {QStringLiteral("*.qml")}, QDir::Files,
                       QDirIterator::Subdirectories);
    const QDir root(QStringLiteral(TAMBLE_SOURCE_DIR));
    QStringList found;
    int named = 0;
    static const QRegularExpression text(QStringLiteral(R"re(qsTrId\(\s*"([^"]+)"\s*\))re"));
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString source = QString::fromUtf8(file.readAll());
        found += undeclared(root.relativeFilePath(path), source, keys);
        for (auto match = text.globalMatch(source); match.hasNext();)
            named += keys.contains(match.next().captured(1)) ? 1 : 0;
    }
    // The scan must meet the views' removes, clears and quits, or it proves nothing.
    ASSERT_GT(named, 15);
    EXPECT_TRUE(found.isEmpty()) << "says nothing of what its press does, at:\n" << found.join(u'\n').toStdString();
}
