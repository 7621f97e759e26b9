#include "finder-extension/integration_files.h"

#include "finder-extension/finder_sync.h"
#include "platform/desktop_entry.h"
#include "platform/localization.h"
#include "platform/uniform_type.h"
#include "platform/uuid_text.h"
#include "shared/input_kind.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSaveFile>

namespace Tamble::FinderIntegration {
namespace {

// Every file the helper writes carries this line, so a later install or an uninstall removes its
// own files and nothing the user put beside them.
constexpr const char *kMarker = "Written by tamble-finder-sync";

const QString kDolphinFolder = QStringLiteral("kio/servicemenus");
const QString kNautilusFolder = QStringLiteral("nautilus/scripts");
const QString kNemoFolder = QStringLiteral("nemo/actions");

// What says the user turned the menus on, which the plug-ins follow; kept even where plug-ins serve
// every file manager and no menu file is written.
const QString kEnabledMark = QStringLiteral("tamble-finder-sync/menus-enabled");

constexpr qsizetype kMaxNameBytes = 200;

// Cut to whole characters within a byte budget.
QString cutToBytes(const QString &text, qsizetype maxBytes)
{
    QString out;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype width = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QString unit = text.mid(i, width);
        const qsizetype size = unit.toUtf8().size();
        if (bytes + size > maxBytes)
            break;
        out += unit;
        bytes += size;
        i += width;
    }
    return out;
}

QString kindMimeType(InputKind kind)
{
    switch (kind) {
    case InputKind::image:
        return QStringLiteral("image/*");
    case InputKind::pdf:
        return QStringLiteral("application/pdf");
    case InputKind::video:
        return QStringLiteral("video/*");
    case InputKind::audio:
        return QStringLiteral("audio/*");
    }
    return {};
}

// What an item runs: the helper, the entry's identifier (never its name), then the files.
QStringList commandFor(const QString &helperPath, const std::optional<QUuid> &id)
{
    QStringList arguments{helperPath};
    if (id)
        arguments << QStringLiteral("run") << QStringLiteral("--preset") << UuidText::text(*id);
    else
        arguments << QStringLiteral("open");
    return arguments;
}

struct MenuLine
{
    QString name;
    std::optional<QUuid> id; // none: open in the program
    QString iconName;
    QStringList mimeTypes;
    bool isFormat = false;
    QList<InputKind> kinds; // the kinds the entry takes; every kind when it names none we know
};

const QList<InputKind> kEveryKind{InputKind::image, InputKind::pdf, InputKind::video, InputKind::audio};

QList<InputKind> kindsOf(const PresetManifest::Entry &entry)
{
    QList<InputKind> kinds;
    for (InputKind kind : kEveryKind) {
        if (entry.kinds.contains(name(kind)))
            kinds.append(kind);
    }
    return kinds.isEmpty() ? kEveryKind : kinds;
}

// Freedesktop icon names for the symbols the program's presets use; others get no icon.
QString iconForSymbol(const QString &symbolName)
{
    static const QHash<QString, QString> icons = {
        {QStringLiteral("photo"), QStringLiteral("image-x-generic")},
        {QStringLiteral("photo.on.rectangle"), QStringLiteral("image-x-generic")},
        {QStringLiteral("doc"), QStringLiteral("application-pdf")},
        {QStringLiteral("doc.richtext"), QStringLiteral("application-pdf")},
        {QStringLiteral("film"), QStringLiteral("video-x-generic")},
        {QStringLiteral("video"), QStringLiteral("video-x-generic")},
        {QStringLiteral("music.note"), QStringLiteral("audio-x-generic")},
        {QStringLiteral("waveform"), QStringLiteral("audio-x-generic")},
    };
    return icons.value(symbolName);
}

QList<MenuLine> menuLines(const QList<PresetManifest::Entry> &entries)
{
    QList<MenuLine> lines;
    QStringList every;
    for (const PresetManifest::Entry &entry : entries) {
        const QStringList types = mimeTypesFor(entry);
        lines.append({entry.name, entry.id, iconForSymbol(entry.symbolName), types, entry.isFormat, kindsOf(entry)});
        for (const QString &type : types) {
            if (!every.contains(type))
                every.append(type);
        }
    }
    lines.append({TambleLocalizedBundle::localizedString("finder.menu.open"), std::nullopt,
                  FinderSync::brandGlyph(), every, false, kEveryKind});
    return lines;
}

QString fileTag(int index, const MenuLine &line)
{
    // Numbered so that file managers which order by file name keep the manifest's order.
    return QStringLiteral("%1-%2").arg(index, 2, 10, QChar(u'0')).arg(line.id ? UuidText::text(*line.id) : QStringLiteral("open"));
}

QList<GeneratedFile> dolphinFiles(const QList<MenuLine> &lines, const QString &helperPath)
{
    QList<GeneratedFile> files;
    const QString submenu = DesktopEntry::stringValue(FinderSync::appDisplayName());
    for (int i = 0; i < lines.size(); ++i) {
        const MenuLine &line = lines[i];
        QStringList exec;
        for (const QString &argument : commandFor(helperPath, line.id))
            exec << DesktopEntry::execArgument(argument);
        exec << QStringLiteral("--") << QStringLiteral("%F");
        QString text = QStringLiteral("# %1\n[Desktop Entry]\nType=Service\n"
                                      "MimeType=%2;\nActions=run;\nX-KDE-Submenu=%3\n\n[Desktop Action run]\nName=%4\n")
                           .arg(QString::fromLatin1(kMarker), line.mimeTypes.join(u';'), submenu, DesktopEntry::stringValue(line.name));
        if (!line.iconName.isEmpty())
            text += QStringLiteral("Icon=%1\n").arg(DesktopEntry::stringValue(line.iconName));
        text += QStringLiteral("Exec=%1\n").arg(exec.join(u' '));
        files.append({kDolphinFolder + QStringLiteral("/tamble-finder-") + fileTag(i, line) + QStringLiteral(".desktop"),
                      text.toUtf8(), true});
    }
    return files;
}

// A format target names only what it makes; beside its kind it says what it is for.
QString formatItemName(const QString &target, InputKind kind)
{
    switch (kind) {
    case InputKind::image:
        return localized("finder.item.image %@", target);
    case InputKind::pdf:
        return localized("finder.item.pdf %@", target);
    case InputKind::video:
        return localized("finder.item.video %@", target);
    case InputKind::audio:
        return localized("finder.item.audio %@", target);
    }
    return target;
}

QByteArray nautilusScript(const MenuLine &line, const QString &helperPath)
{
    QStringList command;
    for (const QString &argument : commandFor(helperPath, line.id))
        command << shellQuoted(argument);
    // Nautilus runs a script in the shown folder with the selected names as its arguments;
    // with nothing selected, the folder itself is what was clicked.
    return QStringLiteral("#!/bin/sh\n# %1\nexec %2 --target \"$PWD\" -- \"$@\"\n")
        .arg(QString::fromLatin1(kMarker), command.join(u' '))
        .toUtf8();
}

QList<GeneratedFile> nautilusFiles(const QList<MenuLine> &lines, const QString &helperPath)
{
    // Nautilus shows each script under its file name, a folder as a submenu, and every script for
    // every selection. So the items stand in a folder per kind, each only in the folders of the
    // kinds it takes, and a format target says what it makes from what ("GIF from video"), since
    // several kinds have targets of one name.
    QList<GeneratedFile> files;
    const QString root = kNautilusFolder + u'/' + safeFileName(FinderSync::appDisplayName());
    for (InputKind kind : kEveryKind) {
        const QString folder = root + u'/' + safeFileName(menuKindTitle(kind));
        QStringList taken;
        for (const MenuLine &line : lines) {
            if (!line.id || !line.kinds.contains(kind))
                continue;
            const QString base = safeFileName(line.isFormat ? formatItemName(line.name, kind) : line.name);
            // Only two presets the user gave one name can still meet here.
            QString name = base;
            for (int n = 2; taken.contains(name, Qt::CaseInsensitive); ++n)
                name = QStringLiteral("%1 (%2)").arg(base).arg(n);
            taken.append(name);
            files.append({folder + u'/' + name, nautilusScript(line, helperPath), true});
        }
    }
    for (const MenuLine &line : lines) {
        if (!line.id)
            files.append({root + u'/' + safeFileName(line.name), nautilusScript(line, helperPath), true});
    }
    return files;
}

QList<GeneratedFile> nemoFiles(const QList<MenuLine> &lines, const QString &helperPath)
{
    QList<GeneratedFile> files;
    for (int i = 0; i < lines.size(); ++i) {
        const MenuLine &line = lines[i];
        QStringList command;
        for (const QString &argument : commandFor(helperPath, line.id))
            command << shellQuoted(argument);
        // Nemo puts each selected item in double quotes, as an address (which holds no quote,
        // backslash or space), or the shown folder's path when the click was on its background.
        command << QStringLiteral("--") << QStringLiteral("%U");
        // Nemo fills "%" tokens in an action's name with file names: a name's percent signs are
        // shown as the full-width sign so they stay text.
        QString name = line.name;
        name.replace(u'%', QChar(0xFF05));
        QString text = QStringLiteral("# %1\n[Nemo Action]\nActive=true\nName=%2\nComment=%3\nExec=%4\n"
                                      "Selection=any\nExtensions=dir;\nMimetypes=%5;\nQuote=double\n")
                           .arg(QString::fromLatin1(kMarker), DesktopEntry::stringValue(name),
                                DesktopEntry::stringValue(FinderSync::appDisplayName()), DesktopEntry::keyFileValue(command.join(u' ')),
                                line.mimeTypes.join(u';'));
        if (!line.iconName.isEmpty())
            text += QStringLiteral("Icon-Name=%1\n").arg(DesktopEntry::stringValue(line.iconName));
        files.append({kNemoFolder + QStringLiteral("/tamble-finder-") + fileTag(i, line) + QStringLiteral(".nemo_action"),
                      text.toUtf8(), false});
    }
    return files;
}

// A path that can stand in a command line of every file manager.
bool isUsableHelperPath(const QString &helperPath)
{
    return !helperPath.isEmpty() && !helperPath.contains(u'\n') && !helperPath.contains(u'\r') &&
           !helperPath.contains(QChar(0));
}

bool isOurs(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(512).contains(kMarker);
}

// The helper's files now on disk, found by their marker.
QStringList installedFiles(const QString &dataHome)
{
    QStringList found;
    for (const QString &folder : {kDolphinFolder, kNautilusFolder, kNemoFolder}) {
        QDirIterator it(QDir(dataHome).filePath(folder), QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                        folder == kNautilusFolder ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        while (it.hasNext()) {
            const QString path = it.next();
            if (isOurs(path))
                found.append(path);
        }
    }
    return found;
}

void removeFiles(const QString &dataHome, const QStringList &paths)
{
    const QDir home(dataHome);
    const QStringList bases{home.filePath(kDolphinFolder), home.filePath(kNautilusFolder), home.filePath(kNemoFolder),
                            home.absolutePath()};
    for (const QString &path : paths) {
        QFile::remove(path);
        // Script folders that held only the helper's scripts go with them, up to the file
        // manager's own folder.
        QString folder = QFileInfo(path).absolutePath();
        while (!bases.contains(folder) && folder.startsWith(home.absolutePath() + u'/') && QDir(folder).isEmpty()) {
            if (!QDir().rmdir(folder))
                break;
            folder = QFileInfo(folder).absolutePath();
        }
    }
}

} // namespace

QStringList mimeTypesFor(const PresetManifest::Entry &entry)
{
    QStringList types;
    const auto add = [&types](const QString &type) {
        if (!type.isEmpty() && !types.contains(type))
            types.append(type);
    };
    if (entry.sourceTypes) {
        const QStringList known = UTType::knownIdentifiers();
        for (const QString &identifier : *entry.sourceTypes) {
            const auto source = UTType::fromIdentifier(identifier);
            if (!source)
                continue;
            for (const QString &candidate : known) {
                const auto type = UTType::fromIdentifier(candidate);
                if (type && type->conforms(*source)) {
                    for (const QString &mime : type->mimeTypes())
                        add(mime);
                }
            }
        }
    }
    if (types.isEmpty()) {
        for (const QString &name : entry.kinds) {
            if (const auto kind = fromName<InputKind>(name))
                add(kindMimeType(*kind));
        }
    }
    if (types.isEmpty())
        add(QStringLiteral("application/octet-stream"));
    add(QStringLiteral("inode/directory"));
    return types;
}

QList<GeneratedFile> filesFor(FileManager manager, const QList<PresetManifest::Entry> &entries, const QString &helperPath)
{
    if (!isUsableHelperPath(helperPath))
        return {};
    const QList<MenuLine> lines = menuLines(entries);
    switch (manager) {
    case FileManager::dolphin:
        return dolphinFiles(lines, helperPath);
    case FileManager::nautilus:
        return nautilusFiles(lines, helperPath);
    case FileManager::nemo:
        return nemoFiles(lines, helperPath);
    }
    return {};
}

QList<Plugin> plugins()
{
    QList<Plugin> out;
#ifdef TAMBLE_DOLPHIN_PLUGIN_PATH
    out.append({FileManager::dolphin, QStringLiteral("Dolphin"), QStringLiteral(TAMBLE_DOLPHIN_PLUGIN_PATH)});
#endif
#ifdef TAMBLE_NAUTILUS_PLUGIN_PATH
    out.append({FileManager::nautilus, QStringLiteral("GNOME Files"), QStringLiteral(TAMBLE_NAUTILUS_PLUGIN_PATH)});
#endif
#ifdef TAMBLE_NEMO_PLUGIN_PATH
    out.append({FileManager::nemo, QStringLiteral("Nemo"), QStringLiteral(TAMBLE_NEMO_PLUGIN_PATH)});
#endif
    // A staged tree (a package being built, a test's scratch folder) stands in for the system's.
    const QString root = qEnvironmentVariable("TAMBLE_PLUGIN_ROOT");
    if (!root.isEmpty()) {
        for (Plugin &plugin : out)
            plugin.path = QDir::cleanPath(root + u'/' + plugin.path);
    }
    return out;
}

QList<FileManager> servedByPlugins()
{
    QList<FileManager> served;
    for (const Plugin &plugin : plugins()) {
        if (QFileInfo(plugin.path).isFile())
            served.append(plugin.manager);
    }
    return served;
}

bool install(const QString &dataHome, const QList<PresetManifest::Entry> &entries, const QString &helperPath,
             const QList<FileManager> &servedByPlugins)
{
    removeFiles(dataHome, installedFiles(dataHome));
    if (entries.isEmpty())
        return true;
    if (!isUsableHelperPath(helperPath))
        return false;
    bool ok = true;
    const QString mark = QDir(dataHome).filePath(kEnabledMark);
    QDir().mkpath(QFileInfo(mark).absolutePath());
    QSaveFile marker(mark);
    if (!marker.open(QIODevice::WriteOnly) || marker.write(QByteArray(kMarker) + '\n') < 0 || !marker.commit())
        ok = false;
    for (FileManager manager : {FileManager::dolphin, FileManager::nautilus, FileManager::nemo}) {
        if (servedByPlugins.contains(manager))
            continue;
        const QList<GeneratedFile> files = filesFor(manager, entries, helperPath);
        if (files.isEmpty())
            ok = false;
        for (const GeneratedFile &generated : files) {
            const QString path = QDir(dataHome).filePath(generated.relativePath);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(generated.content) != generated.content.size()) {
                file.cancelWriting();
                ok = false;
                continue;
            }
            if (!file.commit()) {
                ok = false;
                continue;
            }
            QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
            if (generated.executable)
                permissions |= QFileDevice::ExeOwner;
            QFile::setPermissions(path, permissions);
        }
    }
    return ok;
}

void uninstall(const QString &dataHome)
{
    QStringList files = installedFiles(dataHome);
    if (const QString mark = QDir(dataHome).filePath(kEnabledMark); QFileInfo::exists(mark))
        files.append(mark);
    removeFiles(dataHome, files);
}

bool isInstalled(const QString &dataHome)
{
    return QFileInfo::exists(QDir(dataHome).filePath(kEnabledMark)) || !installedFiles(dataHome).isEmpty();
}

QStringList switchFiles(const QString &dataHome)
{
    const QDir home(dataHome);
    const QString mark = home.filePath(kEnabledMark);
    return {mark, QFileInfo(mark).absolutePath(), home.filePath(kDolphinFolder), home.filePath(kNautilusFolder),
            home.filePath(kNemoFolder)};
}

QString safeFileName(const QString &name)
{
    QString out = DesktopEntry::withoutControls(name);
    out.replace(u'/', QChar(0x2215)); // division slash: looks the same, names no folder
    out.remove(QChar(0));
    qsizetype start = 0;
    while (start < out.size() && (out.at(start) == u'.' || out.at(start).isSpace()))
        ++start;
    out = cutToBytes(out.mid(start).trimmed(), kMaxNameBytes).trimmed();
    return out.isEmpty() ? QStringLiteral("Tamble") : out;
}

QString shellQuoted(const QString &argument)
{
    QString inner = argument;
    inner.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + inner + u'\'';
}

} // namespace Tamble::FinderIntegration
