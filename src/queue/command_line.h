#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace Tamble::CommandLine {

// Exit statuses of `tamble convert`. Each refusal of the action has its own; the README lists them.
enum ExitStatus : int {
    converted = 0, // every file converted, or skipped because it already was
    usage = 2,
    unknownPreset = 3,
    notReady = 4,
    noFiles = 5,
    nothingToConvert = 6, // every file was already converted
    presetDoesNotApply = 7,
    busy = 8,
    timedOut = 9,
    notAllConverted = 10, // some file was skipped or failed for a reason of its own, or left out
    ambiguousPreset = 11,
    // standard output could not be written (its reader is gone, a full disk); what was converted
    // stays converted and recorded
    outputFailed = 12,
};

// Whether the program was started as `tamble convert ...` (the first argument).
bool isConvertCommand(const QStringList &arguments);

// Whether a start without the convert command is a mistake to answer with the usage message rather
// than a window: an option before "--" that the program does not know (anything but the help and
// the version), or a first word that is no command and names nothing here, as a mistyped command
// does ("conver"). A file address, a path with a folder in it, and everything after "--" stay
// files, there or not: a file manager hands over files that may have gone since. The arguments'
// text as FileName::decode() gives it.
bool isMistakenStart(const QStringList &arguments);

// Whether the program was started to show its help (`--help` or `-h` before any `--`).
bool asksForHelp(const QStringList &arguments);
// The program's own help, in the current language.
QString programHelp();
// Whether `tamble convert ...` asks for its help (`--help` or `-h` among otherwise valid options),
// and that help, in the current language.
bool asksForConvertHelp(const QStringList &arguments);
QString convertHelp();

// The files and folders a start of the window names (arguments: program, then options and files):
// each argument that is not an option, as the shell's working folder places it, or as a file URL
// (what file managers hand over). Options start with "-"; after "--" every argument is a file.
// A file that is not there is named all the same: the window says so on its row.
QList<QUrl> openedFiles(const QStringList &arguments);

// A path or name made safe to print one to a line: backslashes, line breaks, tabs and other
// control characters become backslash escapes (\\, \n, \t, \r, \xHH).
QString escaped(const QString &text);

// `tamble convert --preset NAME [-0] FILE...`, `tamble convert --list-presets` and
// `tamble convert --help`: converts the files with the preset named NAME (or identified by it) on
// a queue of its own, without a window. Prints each output's path on standard output and every
// message on standard error; returns the exit status. Needs a running QCoreApplication and turns
// its event loop until done.
// The program's own command ends the process when this returns, which then has no use for the
// memory a run freed being handed back; another caller's process goes on.
enum class AfterConvert { processGoesOn, processEnds };
int runConvert(const QStringList &arguments, AfterConvert after = AfterConvert::processGoesOn);

} // namespace Tamble::CommandLine
