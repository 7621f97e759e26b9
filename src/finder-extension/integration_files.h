#pragma once

#include "shared/preset_manifest.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <expected>
#include <optional>

// The files that put the helper's menu into the desktop's file managers, which have no way to ask
// a program for a menu as it opens: a Dolphin service menu, Nautilus scripts and Nemo actions, one
// item per manifest entry (in Nautilus, which shows every script for every selection, one in the
// folder of each kind the entry takes) plus the item that only opens the files in the program.
// Each item runs the helper with the entry's identifier; names from the manifest are only ever
// shown, never part of a command or a path that is not sanitized.
namespace Tamble::FinderIntegration {

enum class FileManager { dolphin, nautilus, nemo };

// A file to write, relative to the user's data folder ("~/.local/share").
struct GeneratedFile
{
    QString relativePath;
    QByteArray content;
    bool executable = false;

    bool operator==(const GeneratedFile &) const = default;
};

// The files for one file manager. Empty when the helper's path cannot stand in a command line
// (it holds a line break or a NUL).
QList<GeneratedFile> filesFor(FileManager manager, const QList<PresetManifest::Entry> &entries,
                              const QString &helperPath);

// The MIME types a file manager should offer an entry for: its kinds' types, narrowed to its
// source types when it has known ones, and folders, whose contents only the program can judge.
QStringList mimeTypesFor(const PresetManifest::Entry &entry);

// A file manager's plug-in, which asks the helper for the menu as it opens and draws it whole.
// Where one is installed, its file manager gets no menu files (it would show both).
struct Plugin
{
    FileManager manager;
    QString fileManagerName; // as the user knows the file manager
    QString path;            // where the file manager loads it from: a system folder
};

// The plug-ins this build made, at the places `cmake --install` puts them; under
// $TAMBLE_PLUGIN_ROOT when that is set.
QList<Plugin> plugins();
// The file managers whose plug-in is installed.
QList<FileManager> servedByPlugins();

// Turns the menus on for the user: replaces every file a previous install wrote under `dataHome`
// with the files for these entries, for the file managers no plug-in serves; with no entries, only
// removes them. False when a file could not be written.
bool install(const QString &dataHome, const QList<PresetManifest::Entry> &entries, const QString &helperPath,
             const QList<FileManager> &servedByPlugins = {});
// Turns the menus off: removes every file the helper wrote under `dataHome`; the plug-ins then
// draw no menu.
void uninstall(const QString &dataHome);
// Whether the user turned the menus on (an install left its mark or its files under `dataHome`).
bool isInstalled(const QString &dataHome);
// The files and folders under `dataHome` whose change can turn the menus on or off.
QStringList switchFiles(const QString &dataHome);

// A path component for a shown name: no slashes, line breaks or control characters, no leading
// dots or blanks, at most 200 bytes; "Tamble" when nothing is left.
QString safeFileName(const QString &name);
// One argument for a POSIX shell, single-quoted.
QString shellQuoted(const QString &argument);

} // namespace Tamble::FinderIntegration
