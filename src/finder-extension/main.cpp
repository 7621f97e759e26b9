#include "finder-extension/finder_sync.h"
#include "finder-extension/image_source_types.h"
#include "finder-extension/integration_files.h"
#include "finder-extension/prepared_menus.h"
#include "finder-extension/selection_suitability.h"
#include "platform/file_name.h"
#include "platform/localization.h"
#include "platform/user_defaults.h"
#include "shared/app_group.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Tamble;

constexpr int kUsage = 2;

struct Arguments
{
    QString command;
    std::optional<QString> preset;
    std::optional<QString> target;
    unsigned menuKind = unsigned(FinderSync::MenuKind::contextualMenuForItems);
    // The file managers' plug-ins ask so: no menu unless the user turned the menus on.
    bool ifEnabled = false;
    QStringList files;
};

// A file manager may hand over paths or file URLs; a URL's escapes are the name's bytes. One built
// on Qt names a file whose name is not UTF-8 as Qt reads it, with U+FFFD for its bytes.
QString localPath(const QString &argument)
{
    if (argument.startsWith(QLatin1String("file:")))
        return FileName::shownByQt(FileName::fileURL(QUrl(argument)).toLocalFile());
    return FileName::shownByQt(argument);
}

std::optional<Arguments> parse(const QStringList &arguments)
{
    if (arguments.size() < 2)
        return std::nullopt;
    Arguments out;
    out.command = arguments.at(1);
    bool filesOnly = false;
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        const bool hasValue = i + 1 < arguments.size();
        if (filesOnly || !a.startsWith(QLatin1String("--"))) {
            out.files.append(localPath(a));
        } else if (a == QLatin1String("--")) {
            filesOnly = true;
        } else if (a == QLatin1String("--preset") && hasValue) {
            out.preset = arguments.at(++i);
        } else if (a == QLatin1String("--target") && hasValue) {
            out.target = localPath(arguments.at(++i));
        } else if (a == QLatin1String("--if-enabled")) {
            out.ifEnabled = true;
        } else if (a == QLatin1String("--menu-kind") && hasValue) {
            bool ok = false;
            out.menuKind = arguments.at(++i).toUInt(&ok);
            if (!ok)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

void usage()
{
    QTextStream(stderr)
        << "usage: tamble-finder-sync menu [--menu-kind N] [--if-enabled] [--target FOLDER] [--] [FILE...]\n"
           "       tamble-finder-sync run --preset ID [--target FOLDER] [--] [FILE...]\n"
           "       tamble-finder-sync open [--target FOLDER] [--] [FILE...]\n"
           "       tamble-finder-sync install | refresh | prepare | uninstall\n";
}

QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

constexpr const char *kLanguageKey = "tamble.uiLanguage";

// Whether the settings file holds this value as it is, so that a plug-in can read it back there.
bool storedAsWritten(const QString &value)
{
    for (const QChar c : value) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'-' && c != u'_' && c != u'.' && c != u'@')
            return false;
    }
    return !value.startsWith(u'@');
}

// What a menu answer depends on besides the clicked items' names: the published presets and the
// menus' switch, each as a whole file, and of the settings only the interface's language, which
// the plug-ins read back from the file when it changed ({"path", "key", "value"}). The program
// rewrites the settings for much else (a window moved, a run counted), which leaves the menu as
// it was.
QJsonArray menuSources()
{
    QJsonArray sources;
    if (const auto container = appGroupContainer())
        sources.append(QDir(*container).filePath(QString::fromLatin1(PresetManifest::kFileName)));
    for (const QString &path : FinderIntegration::switchFiles(dataHome()))
        sources.append(path);
    UserDefaults &settings = UserDefaults::standard();
    const QString key = QString::fromLatin1(kLanguageKey);
    const auto language = settings.stringValue(key);
    if (language && !storedAsWritten(*language))
        sources.append(settings.fileName());
    else
        sources.append(QJsonObject{{QStringLiteral("path"), settings.fileName()},
                                   {QStringLiteral("key"), key},
                                   {QStringLiteral("value"), language ? QJsonValue(*language) : QJsonValue()}});
    return sources;
}

enum class Published { written, nothing, failed };

// Writes the file managers' menu files from the published manifest. Without one (not yet
// published, or removed while the program rewrites it) the installed menus are left as they are:
// taking them away would leave the user with no menu and nothing to bring it back.
Published installIntegration()
{
    const auto manifest = readPresetManifest(appGroupContainer());
    if (!manifest || manifest->presets.isEmpty())
        return Published::nothing;
    return FinderIntegration::install(dataHome(), manifest->presets, QCoreApplication::applicationFilePath(),
                                      FinderIntegration::servedByPlugins())
               ? Published::written
               : Published::failed;
}

// Makes the plug-ins' menus ready for every selection, from the presets and the switch as they are
// now: after this helper's own writes to the switch, before it reads anything the menus are
// drawn from.
bool prepareMenus()
{
    const QJsonArray sources = PreparedMenus::stamped(menuSources());
    const bool enabled = FinderIntegration::isInstalled(dataHome());
    const auto manifest = enabled ? readPresetManifest(appGroupContainer()) : std::nullopt;
    return PreparedMenus::write(PreparedMenus::build(sources, enabled, manifest, SuitabilityTypes::process()));
}

// Tests hold a run here, after it looked at the switch and before it writes, through a pipe they
// name: the run goes on when its writer closes it, and after a minute in any case.
void holdForTest()
{
    const QByteArray gate = qgetenv("TAMBLE_FINDER_SYNC_GATE");
    if (gate.isEmpty())
        return;
    const int fd = ::open(gate.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    const QDeadlineTimer deadline(60000);
    while (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && !deadline.hasExpired()) {
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, int(std::max<qint64>(1, deadline.remainingTime())));
        if (ready < 0 && errno == EINTR)
            continue;
        char buffer[64];
        if (ready <= 0 || (pfd.revents & POLLIN) == 0 || ::read(fd, buffer, sizeof buffer) <= 0)
            break;
    }
    ::close(fd);
}

// Where each file manager's menu comes from now, and how to put a missing plug-in in place: the
// file managers load plug-ins from system folders only, which this helper does not write.
void reportPlugins()
{
    QTextStream out(stdout);
    for (const FinderIntegration::Plugin &plugin : FinderIntegration::plugins()) {
        if (QFileInfo(plugin.path).isFile())
            out << localized("finder.install.plugin %@ %@", plugin.fileManagerName, plugin.path) << '\n';
        else
            out << localized("finder.install.fallback %@ %@", plugin.fileManagerName, plugin.path) << '\n';
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString stored = UserDefaults::standard()
                               .stringValue(QString::fromLatin1(kLanguageKey))
                               .value_or(QStringLiteral("system"));
    installUILanguage(resolveUILanguage(stored));

    // Names are taken as their bytes: one that is not UTF-8 still names its file.
    QStringList given;
    for (int i = 0; i < argc; ++i)
        given.append(FileName::decode(argv[i]));
    const auto arguments = parse(given);
    if (!arguments) {
        usage();
        return kUsage;
    }
    const FinderSync::Selection selection{arguments->files, arguments->target};
    const QString &command = arguments->command;

    if (command == QLatin1String("menu")) {
        // What the answer was drawn from: a plug-in keeps it until one of these changes. The
        // answer "no menu" names them too.
        const QJsonArray sources = menuSources();
        const bool enabled = !arguments->ifEnabled || FinderIntegration::isInstalled(dataHome());
        const auto menu = enabled ? FinderSync(selection).menu(arguments->menuKind) : std::nullopt;
        QJsonObject answer = menu ? menu->toJson() : QJsonObject();
        answer.insert(QStringLiteral("sources"), sources);
        // Every folder gets one menu (a folder keeps every entry), so each answer carries it: a
        // plug-in then draws a folder's background without a run of its own.
        const auto folderMenu = enabled ? FinderSync({{}, QDir::rootPath()}).menu(arguments->menuKind) : std::nullopt;
        answer.insert(QStringLiteral("folder"), folderMenu ? QJsonValue(folderMenu->toJson()) : QJsonValue());
        QTextStream(stdout) << QJsonDocument(answer).toJson(QJsonDocument::Compact) << '\n';
        // A plug-in asks where the prepared menus were missing or stale: they are made ready
        // again, for the next file manager, unless another run of the helper is at them now.
        if (PreparedMenus::Lock lock(0); lock.held())
            prepareMenus();
        return menu ? 0 : 1;
    }
    if (command == QLatin1String("run") || command == QLatin1String("open")) {
        FinderSync finder(selection);
        if (command == QLatin1String("open"))
            finder.openInApp();
        else
            finder.runPreset(arguments->preset ? QVariant(*arguments->preset) : QVariant());
        // The menu files follow the presets the program published since they were written. The
        // switch is looked at and the files written under the lock the switch's other writers
        // take: a user turning the menus off meanwhile does so before or after, never between.
        PreparedMenus::Lock lock;
        if (!lock.held())
            return 0;
        if (FinderIntegration::isInstalled(dataHome())) {
            holdForTest();
            installIntegration();
        }
        prepareMenus();
        return 0;
    }
    if (command == QLatin1String("install")) {
        // The first right-click after this finds its answer without loading the image libraries.
        prepareImageSourceTypes();
        PreparedMenus::Lock lock;
        const Published published = installIntegration();
        prepareMenus();
        switch (published) {
        case Published::written:
            reportPlugins();
            return 0;
        case Published::nothing:
            QTextStream(stderr) << TambleLocalizedBundle::localizedString("finder.install.nothingPublished") << '\n';
            return 1;
        case Published::failed:
            QTextStream(stderr) << TambleLocalizedBundle::localizedString("finder.install.failed") << '\n';
            return 1;
        }
    }
    if (command == QLatin1String("refresh")) {
        if (!FinderIntegration::isInstalled(dataHome()))
            return 0;
        // The program asks for this after it published its presets: the menus' next answer, which
        // every plug-in asks for at the next right-click, is made ready now.
        prepareImageSourceTypes();
        PreparedMenus::Lock lock;
        if (!lock.held())
            return 1;
        // The user may have turned the menus off while the libraries answered.
        const bool written = !FinderIntegration::isInstalled(dataHome()) || installIntegration() != Published::failed;
        return prepareMenus() && written ? 0 : 1;
    }
    if (command == QLatin1String("prepare")) {
        // The program turned the menus on with files of its own: their next answer is made ready,
        // and the files, which the user may turn off again meanwhile, are left to the program.
        prepareImageSourceTypes();
        PreparedMenus::Lock lock;
        return lock.held() && prepareMenus() ? 0 : 1;
    }
    if (command == QLatin1String("uninstall")) {
        // Turned off whether or not the lock could be had: the user's last word stands.
        PreparedMenus::Lock lock;
        FinderIntegration::uninstall(dataHome());
        prepareMenus();
        // An installed plug-in now draws nothing; it goes with the program's own files.
        for (const FinderIntegration::Plugin &plugin : FinderIntegration::plugins()) {
            if (QFileInfo(plugin.path).isFile())
                QTextStream(stdout) << localized("finder.uninstall.plugin %@ %@", plugin.fileManagerName, plugin.path) << '\n';
        }
        return 0;
    }
    usage();
    return kUsage;
}
