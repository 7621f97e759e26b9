#pragma once

#include <QStringList>

namespace Tamble::CommandLine {

// Exit statuses of `tamble convert`. Each refusal of the action has its own.
enum ExitStatus : int {
    converted = 0,
    usage = 2,
    unknownPreset = 3,
    notReady = 4,
    noFiles = 5,
    nothingToConvert = 6,
    presetDoesNotApply = 7,
    busy = 8,
    timedOut = 9,
};

// Whether the program was started as `tamble convert ...` (the first argument).
bool isConvertCommand(const QStringList &arguments);

// `tamble convert --preset NAME FILE...`: converts the files with the preset named NAME (or
// identified by it) on a queue of its own, without a window. Prints each output's path on standard
// output and every message on standard error; returns the exit status. Needs a running
// QCoreApplication and turns its event loop until done.
int runConvert(const QStringList &arguments);

} // namespace Tamble::CommandLine
