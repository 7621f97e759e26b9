#include "ui/symbol_glyph.h"

#include <QDirIterator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace Tamble;

namespace {

// The symbol names the views write out: a string after a property that takes a symbol (name,
// symbol, systemImage, symbolName...), in either branch of a choice, and the entries of lists of
// symbols. Localization keys (inside qsTrId) and object names are not symbols.
std::map<std::string, std::set<std::string>> symbolNamesInViews()
{
    static const QRegularExpression symbolProperty(
        QStringLiteral(R"re((?<![.\w])(name|symbol|systemImage|symbolName|glyph|mark)\s*:\s*([^\n;{}]*))re"));
    static const QRegularExpression symbolList(QStringLiteral(R"re(symbolChoices\s*:\s*\[([^\]]*)\])re"));
    static const QRegularExpression literal(QStringLiteral(R"re((qsTrId\(\s*)?"([^"\n]*)")re"));
    static const QRegularExpression symbolShape(QStringLiteral(R"re(^[a-z0-9]+(\.[a-z0-9]+)*$)re"));

    std::map<std::string, std::set<std::string>> found; // name -> files
    auto collect = [&](const QString &text, const QString &file) {
        for (auto it = literal.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            if (!match.captured(1).isEmpty())
                continue;
            const QString name = match.captured(2);
            if (symbolShape.match(name).hasMatch())
                found[name.toStdString()].insert(file.toStdString());
        }
    };
    QDirIterator files(QStringLiteral(TAMBLE_SOURCE_DIR "/src"), {QStringLiteral("*.qml")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString source = QString::fromUtf8(file.readAll());
        const QString shortName = QFileInfo(path).fileName();
        for (auto it = symbolProperty.globalMatch(source); it.hasNext();)
            collect(it.next().captured(2), shortName);
        for (auto it = symbolList.globalMatch(source); it.hasNext();)
            collect(it.next().captured(1), shortName);
    }
    return found;
}

} // namespace

TEST(Symbols, EveryNameTheViewsAskForHasADrawableGlyph)
{
    const auto names = symbolNamesInViews();
    // The scan itself must see the views' symbols, or it proves nothing.
    ASSERT_TRUE(names.contains("chevron.up.chevron.down"));
    ASSERT_TRUE(names.contains("lock.shield"));
    ASSERT_TRUE(names.contains("wand.and.stars"));

    for (const auto &[name, files] : names) {
        const QString resource = Symbols::resourcePath(QString::fromStdString(name));
        std::string where;
        for (const auto &file : files)
            where += file + " ";
        EXPECT_FALSE(resource.isEmpty()) << "no glyph \"" << name << "\" for " << where;
        if (resource.isEmpty())
            continue;
        // Drawn, the glyph leaves ink (a file that does not parse draws nothing).
        const QImage image = Symbols::render(resource, QSize(32, 32), QColor(Qt::black));
        bool inked = false;
        for (int y = 0; y < image.height() && !inked; ++y) {
            for (int x = 0; x < image.width() && !inked; ++x)
                inked = qAlpha(image.pixel(x, y)) > 128;
        }
        EXPECT_TRUE(inked) << name << " draws nothing";
    }
}
