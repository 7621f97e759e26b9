// Loads the Dolphin plug-in the way Dolphin does: from a plug-in folder on Qt's library path, found
// and filtered by KF5's file-item actions for the clicked items, which put its actions into a
// context menu made for that one right-click. Prints what Dolphin would draw, in the form of the
// other hosts:
//   {"count", "title", "icon", "items": [{"title", "enabled", "separator", "items"}]}, or null; a
//   line with a submenu lists its lines as "items".
// usage: dolphin_plugin_host PLUGIN [--activate N[/M]] [--repeat N [--rewrite FILE [--rewrite-only]]]
//            items PATH... | background FOLDER
//        dolphin_plugin_host PLUGIN --script   (commands on standard input, one a line, fields
//            separated by tabs: "items PATH...", "background FOLDER", and "wait-idle MS", which runs
//            the event loop until no helper the plug-in started is left, then prints "idle", or
//            "timeout" after MS milliseconds)
// --activate, --repeat and --rewrite do what they do in the GNOME hosts.
// With TAMBLE_HOST_TIMES set, a right-click on "items" prints to standard error how long it took
// ("asked in N us") after a right-click of the host's own without the plug-in ("bare in N us").
#include <KFileItem>
#include <KFileItemActions>
#include <KFileItemListProperties>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

QJsonArray drawn(const QList<QAction *> &lines)
{
    QJsonArray out;
    for (QAction *line : lines) {
        if (line->isSeparator()) {
            out.append(QJsonObject{{QStringLiteral("separator"), true}});
            continue;
        }
        QJsonObject o{{QStringLiteral("separator"), false},
                      {QStringLiteral("title"), QString(line->text()).replace(QStringLiteral("&&"), QStringLiteral("&"))},
                      {QStringLiteral("enabled"), line->isEnabled()}};
        if (line->menu())
            o.insert(QStringLiteral("items"), drawn(line->menu()->actions()));
        out.append(o);
    }
    return out;
}

QAction *lineAt(QAction *top, const QString &place)
{
    QAction *at = top;
    for (const QString &step : place.split(u'/')) {
        const QList<QAction *> lines = at && at->menu() ? at->menu()->actions() : QList<QAction *>();
        const int index = step.toInt();
        at = index >= 0 && index < lines.size() ? lines.at(index) : nullptr;
    }
    return at;
}

// One right-click: a context menu and KF5's file-item actions made for it, as Dolphin makes them.
// Prints what the plug-in put in, unless `quiet`, and chooses the line at `activate` when given.
void rightClick(const QStringList &paths, const QString &activate = QString(), bool quiet = false)
{
    KFileItemList items;
    for (const QString &path : paths)
        items.append(KFileItem(QUrl::fromLocalFile(path)));
    QMenu menu;
    KFileItemActions actions;
    actions.setItemListProperties(KFileItemListProperties(items));
    actions.addActionsTo(&menu, KFileItemActions::MenuActionSource::Plugins);

    if (quiet)
        return;
    QList<QAction *> ours;
    for (QAction *action : menu.actions()) {
        if (action->objectName() == QLatin1String("tamble-menu"))
            ours.append(action);
    }
    QTextStream out(stdout);
    if (ours.isEmpty()) {
        out << "null\n";
        out.flush();
        return;
    }
    QAction *top = ours.first();
    const QJsonObject shown{{QStringLiteral("count"), int(ours.size())},
                            {QStringLiteral("title"), top->text()},
                            {QStringLiteral("icon"), top->icon().name()},
                            {QStringLiteral("items"), drawn(top->menu() ? top->menu()->actions() : QList<QAction *>())}};
    out << QJsonDocument(shown).toJson(QJsonDocument::Compact) << '\n';
    out.flush();
    if (!activate.isEmpty()) {
        if (QAction *line = lineAt(top, activate))
            line->trigger();
    }
}

// Whether a process this one started is still there, ended or not.
bool hasChildren()
{
    const QString me = QString::number(getpid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!entry.front().isDigit() || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1) == me.toLatin1())
            return true;
    }
    return false;
}

int runScript()
{
    QTextStream in(stdin);
    QTextStream out(stdout);
    QString line;
    while (in.readLineInto(&line)) {
        QStringList fields = line.split(u'\t');
        const QString command = fields.takeFirst();
        if (command == QLatin1String("items") || command == QLatin1String("background")) {
            rightClick(fields);
        } else if (command == QLatin1String("wait-idle") && !fields.isEmpty()) {
            const QDeadlineTimer deadline(fields.first().toInt());
            while (hasChildren() && !deadline.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                QThread::msleep(5);
            }
            out << (hasChildren() ? "timeout" : "idle") << '\n';
            out.flush();
        } else {
            out << "unknown\n";
            out.flush();
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList arguments = app.arguments();
    if (arguments.size() < 3) {
        QTextStream(stderr) << "usage: dolphin_plugin_host PLUGIN [--activate N[/M]] [--repeat N [--rewrite FILE "
                               "[--rewrite-only]]] items PATH... | background FOLDER | --script\n";
        return 2;
    }
    // The plug-in where KF5 looks for file-item actions: kf5/kfileitemaction on the library path.
    QTemporaryDir plugins;
    const QString plugin = arguments.at(1);
    const QString folder = plugins.filePath(QStringLiteral("kf5/kfileitemaction"));
    QDir().mkpath(folder);
    QCoreApplication::addLibraryPath(plugins.path());
    const bool timed = qEnvironmentVariableIsSet("TAMBLE_HOST_TIMES");
    if (timed && arguments.size() > 3 && arguments.at(2) == QLatin1String("items")) {
        // For the benchmarks: a real Dolphin has drawn its views, opened KF5's service database and
        // looked for file-item actions before its first right-click could meet the plug-in. The
        // host does the same first, with the plug-in not yet in its folder, and times that bare
        // right-click again: the floor the file manager pays without the plug-in.
        const QStringList paths = arguments.mid(3);
        rightClick(paths, QString(), true);
        QElapsedTimer clock;
        clock.start();
        rightClick(paths, QString(), true);
        QTextStream(stderr) << "bare in " << clock.nsecsElapsed() / 1000 << " us\n";
    }
    if (!QFile::copy(plugin, QDir(folder).filePath(QFileInfo(plugin).fileName())))
        return 3;
    if (arguments.at(2) == QLatin1String("--script"))
        return runScript();

    int next = 2;
    QString activate;
    int repeat = 1;
    QString rewritten;
    bool rewriteOnly = false;
    for (;;) {
        if (next + 2 < arguments.size() && arguments.at(next) == QLatin1String("--activate")) {
            activate = arguments.at(next + 1);
            next += 2;
        } else if (next + 2 < arguments.size() && arguments.at(next) == QLatin1String("--repeat")) {
            repeat = std::max(1, arguments.at(next + 1).toInt());
            next += 2;
        } else if (next + 2 < arguments.size() && arguments.at(next) == QLatin1String("--rewrite")) {
            rewritten = arguments.at(next + 1);
            next += 2;
        } else if (next + 1 < arguments.size() && arguments.at(next) == QLatin1String("--rewrite-only")) {
            rewriteOnly = true;
            next += 1;
        } else {
            break;
        }
    }
    ++next; // "items" or "background": Dolphin names the shown folder as the one item either way
    const QStringList paths = arguments.mid(next);
    QByteArray original;
    if (!rewritten.isEmpty()) {
        QFile file(rewritten);
        if (!file.open(QIODevice::ReadOnly))
            return 3;
        original = file.readAll();
    }
    for (int k = 0; k < repeat; ++k) {
        if (!rewritten.isEmpty() && k > 0) {
            // The program rewrites its settings for a key the menu does not depend on: a new file
            // moved into place (not flushed to the disk, as in the GNOME hosts).
            const QString staged = rewritten + QStringLiteral(".new");
            QFile file(staged);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(original + "tamble.rewrites=" + QByteArray::number(k) + '\n');
                file.close();
                ::rename(QFile::encodeName(staged).constData(), QFile::encodeName(rewritten).constData());
            }
        }
        if (k > 0 && rewriteOnly)
            continue;
        // The last right-click asked for is the one printed.
        QElapsedTimer clock;
        clock.start();
        rightClick(paths, activate, !(rewriteOnly || k + 1 == repeat));
        // For the benchmarks: how long the first right-click that met the plug-in held the file
        // manager, its loading included.
        if (k == 0 && timed)
            QTextStream(stderr) << "asked in " << clock.nsecsElapsed() / 1000 << " us\n";
    }
    return 0;
}
