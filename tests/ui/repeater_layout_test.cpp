// Qt Quick Layouts 6.4 can go on reading an item a Repeater has already destroyed when the
// Repeater, a direct child of a RowLayout, ColumnLayout, GridLayout or StackLayout, makes its items
// anew while the layout arranges them: a crash under a real window system, never offscreen. A
// repeated set of items stands in a plain Row, Column, Flow or Grid inside the layout instead.
// This scan of the views' sources finds the shape wherever it stands, through the views' own types
// (a Pair is a GridLayout, a SettingsCard hands its children to a column inside it).

#include <QDirIterator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

struct QmlObject
{
    QString type;
    int parent = -1;          // the enclosing object, -1 for a root
    bool defaultChild = false; // placed in its parent's default property (not bound to a property)
    int definition = -1;      // the file or inline component the object belongs to
    int line = 0;
    QString ownText;          // its bindings, without the text of nested objects and blocks
};

struct QmlDefinition
{
    QString name;
    QString file;
    int root = -1;
    std::map<QString, int> ids;
    QString aliasId;   // default property alias <aliasId>.<aliasProperty>
    QString aliasProperty;
};

// The views' object trees, as far as the repeated-item shape needs: object types, which object a
// child is placed in, the files' and inline components' definitions with their ids and default
// property aliases.
class QmlSources
{
public:
    void add(const QString &file, const QString &source);
    // "file:line" of every Repeater placed straight into a layout with a model that can change.
    QStringList repeatersInLayouts() const;
    int repeaterCount() const;

private:
    static QString blanked(const QString &source);
    const QmlDefinition *definition(const QString &type, const QString &file) const;
    QString builtinType(int object, std::set<QString> seen = {}) const;
    QString childrenHostType(int object, std::set<QString> seen = {}) const;

    std::vector<QmlObject> m_objects;
    std::vector<QmlDefinition> m_definitions;
};

QString lastSegment(const QString &type)
{
    return type.section(QLatin1Char('.'), -1);
}

// Comments and the contents of strings and regular expressions become blanks, line breaks stay:
// what is left is the code's structure with its lines where they were.
QString QmlSources::blanked(const QString &source)
{
    QString out = source;
    const qsizetype n = source.size();
    QChar previous; // the last character of code before this one, blanks aside
    for (qsizetype i = 0; i < n;) {
        const QChar c = source[i];
        const QChar next = i + 1 < n ? source[i + 1] : QChar();
        auto blankUntil = [&](qsizetype end) {
            for (qsizetype k = i; k < end && k < n; ++k) {
                if (out[k] != QLatin1Char('\n'))
                    out[k] = QLatin1Char(' ');
            }
            i = end;
        };
        if (c == u'/' && next == u'/') {
            const qsizetype end = source.indexOf(QLatin1Char('\n'), i);
            blankUntil(end < 0 ? n : end);
        } else if (c == u'/' && next == u'*') {
            const qsizetype end = source.indexOf(QStringLiteral("*/"), i + 2);
            blankUntil(end < 0 ? n : end + 2);
        } else if (c == u'"' || c == u'\'' || c == u'`'
                   || (c == u'/' && QStringLiteral("(,=:[!&|?{};").contains(previous))) {
            // A string, or a regular expression where an expression begins: its inside is blanked.
            qsizetype k = i + 1;
            bool inClass = false;
            while (k < n && (source[k] != c || inClass)) {
                if (source[k] == u'\\')
                    ++k;
                else if (c == u'/' && source[k] == u'[')
                    inClass = true;
                else if (c == u'/' && source[k] == u']')
                    inClass = false;
                else if (c == u'/' && source[k] == u'\n')
                    break;
                ++k;
            }
            ++i;
            blankUntil(k);
            if (i < n)
                ++i; // the closing quote stays
            previous = c;
        } else {
            if (!c.isSpace())
                previous = c;
            ++i;
        }
    }
    return out;
}

void QmlSources::add(const QString &file, const QString &source)
{
    static const QRegularExpression identifierBefore(QStringLiteral(R"re(([A-Za-z_][\w.]*)\s*$)re"));
    static const QRegularExpression valueSourceBefore(QStringLiteral(R"re(\b([A-Z][\w.]*)\s+on\s+[\w.]+\s*$)re"));
    static const QRegularExpression inlineComponentBefore(QStringLiteral(R"re(\bcomponent\s+(\w+)\s*:\s*$)re"));
    static const QRegularExpression idBinding(QStringLiteral(R"re((?:^|[\n;{])\s*id\s*:\s*(\w+))re"));
    static const QRegularExpression defaultAlias(
        QStringLiteral(R"re(\bdefault\s+property\s+alias\s+\w+\s*:\s*(\w+)\.(\w+))re"));

    const QString code = blanked(source);
    const qsizetype firstDefinition = qsizetype(m_definitions.size());
    // The open braces: an object (its index) or a block of script, grouped properties or a literal (-1).
    std::vector<int> frames;
    auto enclosingObject = [&]() -> int {
        const auto object = std::find_if(frames.rbegin(), frames.rend(), [](int frame) { return frame >= 0; });
        return object == frames.rend() ? -1 : *object;
    };
    auto definitionOf = [&](int parent) { return parent < 0 ? -1 : m_objects[size_t(parent)].definition; };
    int line = 1;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'\n')
            ++line;
        if (c == u'}') {
            if (!frames.empty())
                frames.pop_back();
            if (!frames.empty() && frames.back() >= 0)
                m_objects[size_t(frames.back())].ownText += QStringLiteral("}");
            continue;
        }
        if (c != u'{') {
            if (!frames.empty() && frames.back() >= 0)
                m_objects[size_t(frames.back())].ownText += c;
            continue;
        }
        // What stands before the brace on its line and the lines above, near enough to read.
        const qsizetype from = std::max<qsizetype>(0, i - 240);
        const QString before = code.mid(from, i - from);
        QString type;
        bool defaultChild = false;
        QString inlineName;
        if (const auto valueSource = valueSourceBefore.match(before); valueSource.hasMatch()) {
            type = valueSource.captured(1); // Behavior on x { }
            defaultChild = true;
        } else if (const auto name = identifierBefore.match(before);
                   name.hasMatch() && lastSegment(name.captured(1)).front().isUpper()
                   && name.captured(1).front().isUpper()) {
            const qsizetype start = from + name.capturedStart(1);
            qsizetype k = start - 1;
            bool newLine = false;
            while (k >= 0 && code[k].isSpace()) {
                newLine = newLine || code[k] == u'\n';
                --k;
            }
            const QChar previous = k >= 0 ? code[k] : QChar();
            if (k < 0 || newLine || previous == u'{' || previous == u'}' || previous == u';') {
                type = name.captured(1);
                defaultChild = true;
            } else if (previous == u':') {
                type = name.captured(1);
                if (const auto component = inlineComponentBefore.match(code.left(k + 1).right(240)); component.hasMatch())
                    inlineName = component.captured(1);
            } else if (previous == u'[' || previous == u',') {
                type = name.captured(1); // an entry of a list bound to a property
            }
        }
        const int parent = enclosingObject();
        if (!frames.empty() && frames.back() >= 0)
            m_objects[size_t(frames.back())].ownText += QStringLiteral("{");
        if (type.isEmpty()) {
            frames.push_back(-1);
            continue;
        }
        QmlObject object;
        object.type = type;
        object.parent = parent;
        // Only an object placed straight inside an object is one of its children.
        object.defaultChild = defaultChild && !frames.empty() && frames.back() >= 0;
        object.line = line;
        object.definition = definitionOf(parent);
        const int index = int(m_objects.size());
        if (frames.empty() || !inlineName.isEmpty()) {
            QmlDefinition definition;
            definition.name = inlineName.isEmpty() ? QFileInfo(file).completeBaseName() : inlineName;
            definition.file = file;
            definition.root = index;
            object.definition = int(m_definitions.size());
            m_definitions.push_back(definition);
        }
        m_objects.push_back(object);
        frames.push_back(index);
    }
    // Ids and default aliases, now that each object's own bindings are known.
    for (size_t index = 0; index < m_objects.size(); ++index) {
        QmlObject &object = m_objects[index];
        if (object.definition < firstDefinition)
            continue;
        QmlDefinition &definition = m_definitions[size_t(object.definition)];
        if (const auto id = idBinding.match(object.ownText); id.hasMatch())
            definition.ids[id.captured(1)] = int(index);
        if (definition.root == int(index)) {
            if (const auto alias = defaultAlias.match(object.ownText); alias.hasMatch()) {
                definition.aliasId = alias.captured(1);
                definition.aliasProperty = alias.captured(2);
            }
        }
    }
}

const QmlDefinition *QmlSources::definition(const QString &type, const QString &file) const
{
    // A qualified name is a type of an imported module, never one of the views'.
    if (type.contains(QLatin1Char('.')))
        return nullptr;
    const QmlDefinition *found = nullptr;
    for (const QmlDefinition &definition : m_definitions) {
        if (definition.name != type)
            continue;
        const bool inlineHere = definition.file == file && m_objects[size_t(definition.root)].parent >= 0;
        if (inlineHere)
            return &definition;
        if (m_objects[size_t(definition.root)].parent < 0)
            found = &definition;
    }
    return found;
}

// The Qt type an object finally is: a type of the views' own stands for the type of its root.
QString QmlSources::builtinType(int object, std::set<QString> seen) const
{
    const QmlObject &item = m_objects[size_t(object)];
    const QString file = item.definition < 0 ? QString() : m_definitions[size_t(item.definition)].file;
    const QmlDefinition *definition = this->definition(item.type, file);
    if (!definition || !seen.insert(definition->file + u'#' + definition->name).second)
        return lastSegment(item.type);
    return builtinType(definition->root, seen);
}

// The Qt type of the item that an object's children are placed in: itself, or, for a type of the
// views' own, the item its default property alias leads to.
QString QmlSources::childrenHostType(int object, std::set<QString> seen) const
{
    const QmlObject &item = m_objects[size_t(object)];
    const QString file = item.definition < 0 ? QString() : m_definitions[size_t(item.definition)].file;
    const QmlDefinition *definition = this->definition(item.type, file);
    if (!definition || !seen.insert(definition->file + u'#' + definition->name).second)
        return lastSegment(item.type);
    if (definition->aliasId.isEmpty())
        return childrenHostType(definition->root, seen);
    const auto target = definition->ids.find(definition->aliasId);
    if (target == definition->ids.end())
        return QString();
    static const QStringList ownLists{QStringLiteral("data"), QStringLiteral("children"), QStringLiteral("resources")};
    return ownLists.contains(definition->aliasProperty) ? builtinType(target->second, seen)
                                                         : childrenHostType(target->second, seen);
}

int QmlSources::repeaterCount() const
{
    return int(std::count_if(m_objects.begin(), m_objects.end(),
                             [](const QmlObject &object) { return lastSegment(object.type) == u"Repeater"; }));
}

QStringList QmlSources::repeatersInLayouts() const
{
    static const QSet<QString> layouts{QStringLiteral("RowLayout"), QStringLiteral("ColumnLayout"),
                                       QStringLiteral("GridLayout"), QStringLiteral("StackLayout")};
    static const QRegularExpression modelBinding(QStringLiteral(R"re((?:^|[\n;{])\s*model\s*:\s*([^\n;]*))re"));
    // A number, or a list of plain strings and numbers: made once, never made anew.
    static const QRegularExpression fixedModel(
        QStringLiteral(R"re(^\s*(\d+|\[\s*((["'][^"'\n]*["']|-?\d+(\.\d+)?)\s*,?\s*)*\])\s*$)re"));
    QStringList found;
    for (size_t index = 0; index < m_objects.size(); ++index) {
        const QmlObject &object = m_objects[index];
        if (lastSegment(object.type) != u"Repeater" || !object.defaultChild || object.definition < 0)
            continue;
        if (!layouts.contains(childrenHostType(object.parent)))
            continue;
        const auto model = modelBinding.match(object.ownText);
        if (model.hasMatch() && fixedModel.match(model.captured(1)).hasMatch())
            continue;
        found << QStringLiteral("%1:%2").arg(m_definitions[size_t(object.definition)].file).arg(object.line);
    }
    return found;
}

} // namespace

// The scan itself, on small views that show each way the shape stands or does not.
TEST(RepeatersInLayouts, TheScanFindsTheShapeThroughTheViewsOwnTypes)
{
    QmlSources sources;
    // Views' own types: a layout, an item handing its children to a layout, one handing them on
    // through another type's alias, and a plain column.
    sources.add(QStringLiteral("Pair.qml"), QStringLiteral("import QtQuick.Layouts\nGridLayout {\n    columns: 2\n}\n"));
    sources.add(QStringLiteral("Card.qml"), QStringLiteral(
        "Item {\n    default property alias content: rows.data\n    ColumnLayout { id: rows }\n}\n"));
    sources.add(QStringLiteral("Outer.qml"), QStringLiteral(
        "Rectangle {\n    default property alias body: inner.content\n    Card { id: inner }\n}\n"));
    sources.add(QStringLiteral("Plain.qml"), QStringLiteral(
        "Item {\n    default property alias content: rows.data\n    Column { id: rows }\n}\n"));
    const struct
    {
        const char *view;
        bool flagged;
    } cases[] = {
        {"ColumnLayout {\n  Repeater { model: card.rows }\n}", true},
        {"Item {\n  RowLayout {\n    spacing: 4 // a { in a comment\n    Text { text: \"}\" }\n    Repeater { model: list }\n  }\n}", true},
        {"Pair {\n  Repeater { model: things }\n}", true},
        {"Card {\n  Repeater {\n    model: pane.links\n  }\n}", true},
        {"Outer {\n  Repeater { model: pane.links }\n}", true},
        {"Item {\n  component Box: ColumnLayout {\n    Repeater { model: groups }\n  }\n}", true},
        {"ListView {\n  header: RowLayout {\n    Repeater { model: [qsTrId(\"a\"), qsTrId(\"b\")] }\n  }\n}", true},
        {"Item {\n  Component {\n    id: content\n    ColumnLayout {\n      Repeater { model: editor.rows }\n    }\n  }\n}", true},
        {"ColumnLayout {\n  Column {\n    Repeater { model: card.rows }\n  }\n}", false},
        {"Plain {\n  Repeater { model: pane.links }\n}", false},
        {"Row {\n  Repeater { model: items }\n}", false},
        {"ColumnLayout {\n  Repeater { model: 5 }\n  Repeater { model: [\"a\", 'b', 3] }\n}", false},
        {"ColumnLayout {\n  property Component c: Repeater { model: rows }\n  function f() { if (x) { return } }\n}", false},
        {"ColumnLayout {\n  Loader { sourceComponent: Component { Column { Repeater { model: rows } } } }\n}", false},
        {"RowLayout {\n  x: text.replace(/[{]/g, \"\")\n  Flow { Repeater { model: rows } }\n}", false},
    };
    for (const auto &each : cases) {
        QmlSources view = sources;
        view.add(QStringLiteral("View.qml"), QString::fromUtf8(each.view));
        EXPECT_EQ(!view.repeatersInLayouts().isEmpty(), each.flagged) << each.view;
    }
    // It says where: the file and the line of the Repeater.
    QmlSources view = sources;
    view.add(QStringLiteral("View.qml"), QStringLiteral("Item {\n  ColumnLayout {\n\n    Repeater { model: a }\n  }\n}\n"));
    EXPECT_EQ(view.repeatersInLayouts(), QStringList{QStringLiteral("View.qml:4")});
}

TEST(RepeatersInLayouts, NoViewPlacesARepeaterWhoseModelChangesStraightIntoALayout)
{
    QmlSources sources;
    QDirIterator files(QStringLiteral(TAMBLE_SOURCE_DIR "/src"), {QStringLiteral("*.qml")}, QDir::Files,
                       QDirIterator::Subdirectories);
    const QDir root(QStringLiteral(TAMBLE_SOURCE_DIR));
    int count = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        sources.add(root.relativeFilePath(path), QString::fromUtf8(file.readAll()));
        ++count;
    }
    // The scan must reach the views and their Repeaters, or it proves nothing.
    ASSERT_GT(count, 50);
    ASSERT_GT(sources.repeaterCount(), 15);
    const QStringList found = sources.repeatersInLayouts();
    EXPECT_TRUE(found.isEmpty()) << "a Repeater straight in a layout, at:\n" << found.join(u'\n').toStdString();
}
