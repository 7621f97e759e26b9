// The part of the command line the program's start reads before anything heavy is loaded: which
// action was asked for, and the help texts. It is built into the program's launcher as well as into
// the command-line action, so it stands on the platform layer alone.
#include "queue/command_line.h"
#include "queue/command_line_arguments.h"

#include "platform/file_name.h"
#include "platform/localization.h"

#include <sys/stat.h>

namespace Tamble::CommandLine {

// Malformed options fail at once, even beside --help. What belongs together is judged only after
// the loop, so help needs no preset and wins over --list-presets.
std::optional<ConvertArguments> parseConvert(const QStringList &arguments)
{
    ConvertArguments parsed;
    std::optional<QString> preset;
    bool optionsEnded = false;
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (optionsEnded) {
            parsed.files.append(argument);
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            parsed.help = true;
        } else if (argument == QLatin1String("--list-presets")) {
            parsed.listPresets = true;
        } else if (argument == QLatin1String("--null") || argument == QLatin1String("-0")) {
            parsed.nulSeparated = true;
        } else if (argument == QLatin1String("--preset")) {
            // The next argument is the value whatever it looks like, so "--preset --help" names a
            // preset "--help". A second preset is refused in either spelling.
            if (preset || i + 1 >= arguments.size())
                return std::nullopt;
            preset = arguments.at(++i);
        } else if (argument.startsWith(QLatin1String("--preset="))) {
            if (preset)
                return std::nullopt;
            // "--preset=" is 9 characters long. An empty value still counts as given here and is
            // refused after the loop, unless help was asked for.
            preset = argument.mid(9);
        } else if (argument.startsWith(u'-') && argument.size() > 1) {
            // A lone "-" gets past this test and is kept as a file name.
            return std::nullopt;
        } else {
            parsed.files.append(argument);
        }
    }
    if (parsed.help)
        return parsed;
    if (parsed.listPresets)
        return preset || !parsed.files.isEmpty() ? std::nullopt : std::optional<ConvertArguments>(parsed);
    if (!preset || preset->isEmpty())
        return std::nullopt;
    parsed.preset = *preset;
    return parsed;
}

bool isConvertCommand(const QStringList &arguments)
{
    return arguments.size() >= 2 && arguments.at(1) == QLatin1String("convert");
}

// True for an unknown option before "--", or for a first argument that is a bare word naming
// nothing on disk. Later bare words are not looked up.
bool isMistakenStart(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            return false;
        if (argument.startsWith(u'-')) {
            if (argument != QLatin1String("--version") && argument != QLatin1String("--help")
                && argument != QLatin1String("-h"))
                return true;
            continue;
        }
        if (i == 1 && !argument.contains(u'/') && !argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            struct stat status;
            // lstat does not follow links, so a link whose target is gone still counts as an
            // existing name.
            if (::lstat(FileName::encode(argument).constData(), &status) != 0)
                return true;
        }
    }
    return false;
}

bool asksForHelp(const QStringList &arguments)
{
    for (const QString &argument : arguments.mid(1)) {
        if (argument == QLatin1String("--"))
            return false;
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return true;
    }
    return false;
}

QString programHelp()
{
    return localized("cli.help");
}

// False when the rest of the command is malformed, even with --help present. The command word
// itself is not checked here; parseConvert starts after it.
bool asksForConvertHelp(const QStringList &arguments)
{
    const auto parsed = parseConvert(arguments);
    return parsed && parsed->help;
}

QString convertHelp()
{
    return localized("cli.convert.help");
}

} // namespace Tamble::CommandLine
