// Loads the Dolphin plug-in the way Dolphin does: from a plug-in folder on Qt's library path, found
// and filtered by KF5's file-item actions for the clicked items, which put its actions into a
// context menu. Prints what Dolphin would draw, in the form of the other hosts:
//   {"count", "title", "icon", "items": [{"title", "enabled", "separator"}]}, or null.
// usage: dolphin_plugin_host PLUGIN [--activate N] items PATH... | background FOLDER
#include <KFileItem>
#include <KFileItemActions>
#include <KFileItemListProperties>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTemporaryDir>
#include <QTextStream>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList arguments = app.arguments();
    if (arguments.size() < 4) {
        QTextStream(stderr) << "usage: dolphin_plugin_host PLUGIN [--activate N] items PATH... | background FOLDER\n";
        return 2;
    }
    const QString plugin = arguments.at(1);
    int next = 2;
    int activate = -1;
    if (arguments.at(next) == QLatin1String("--activate")) {
        activate = arguments.at(next + 1).toInt();
        next += 2;
    }
    ++next; // "items" or "background": Dolphin names the shown folder as the one item either way

    // The plug-in where KF5 looks for file-item actions: kf5/kfileitemaction on the library path.
    QTemporaryDir plugins;
    const QString folder = plugins.filePath(QStringLiteral("kf5/kfileitemaction"));
    QDir().mkpath(folder);
    if (!QFile::copy(plugin, QDir(folder).filePath(QFileInfo(plugin).fileName())))
        return 3;
    QCoreApplication::addLibraryPath(plugins.path());

    KFileItemList items;
    for (int i = next; i < arguments.size(); ++i)
        items.append(KFileItem(QUrl::fromLocalFile(arguments.at(i))));
    KFileItemActions actions;
    actions.setItemListProperties(KFileItemListProperties(items));
    QMenu menu;
    actions.addActionsTo(&menu, KFileItemActions::MenuActionSource::Plugins);

    QList<QAction *> ours;
    for (QAction *action : menu.actions()) {
        if (action->objectName() == QLatin1String("tamble-menu"))
            ours.append(action);
    }
    QTextStream out(stdout);
    if (ours.isEmpty()) {
        out << "null\n";
        return 0;
    }
    QAction *top = ours.first();
    QJsonArray lines;
    const QList<QAction *> submenu = top->menu() ? top->menu()->actions() : QList<QAction *>();
    for (QAction *line : submenu) {
        if (line->isSeparator())
            lines.append(QJsonObject{{QStringLiteral("separator"), true}});
        else
            lines.append(QJsonObject{{QStringLiteral("separator"), false},
                                     {QStringLiteral("title"), QString(line->text()).replace(QStringLiteral("&&"), QStringLiteral("&"))},
                                     {QStringLiteral("enabled"), line->isEnabled()}});
    }
    const QJsonObject drawn{{QStringLiteral("count"), int(ours.size())},
                            {QStringLiteral("title"), top->text()},
                            {QStringLiteral("icon"), top->icon().name()},
                            {QStringLiteral("items"), lines}};
    out << QJsonDocument(drawn).toJson(QJsonDocument::Compact) << '\n';
    out.flush();
    if (activate >= 0 && activate < submenu.size())
        submenu.at(activate)->trigger();
    return 0;
}
