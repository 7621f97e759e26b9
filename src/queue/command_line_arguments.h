#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Tamble::CommandLine {

// The arguments of `tamble convert ...`, read without touching the presets or the media libraries,
// so that the program's start can answer the help by itself.
struct ConvertArguments
{
    QString preset;
    QStringList files;
    bool help = false;
    bool listPresets = false;
    bool nulSeparated = false;
};

// arguments: program, "convert", then options and files. Nothing when they make no valid command.
std::optional<ConvertArguments> parseConvert(const QStringList &arguments);

} // namespace Tamble::CommandLine
