#include "queue/command_line.h"

#include "platform/localization.h"
#include "queue/convert_files_action.h"
#include "queue/preset_entity.h"
#include "store/preset_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTextStream>
#include <QUrl>

namespace Tamble::CommandLine {
namespace {

struct Parsed
{
    QString preset;
    QStringList files;
};

std::optional<Parsed> parse(const QStringList &arguments)
{
    // arguments: program, "convert", then options and files.
    std::optional<QString> preset;
    QStringList files;
    bool optionsEnded = false;
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (optionsEnded) {
            files.append(argument);
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("--preset")) {
            if (preset || i + 1 >= arguments.size())
                return std::nullopt;
            preset = arguments.at(++i);
        } else if (argument.startsWith(QLatin1String("--preset="))) {
            if (preset)
                return std::nullopt;
            preset = argument.mid(9);
        } else if (argument.startsWith(u'-') && argument.size() > 1) {
            return std::nullopt;
        } else {
            files.append(argument);
        }
    }
    if (!preset || preset->isEmpty())
        return std::nullopt;
    return Parsed{*preset, files};
}

int exitStatus(ConvertFilesError error)
{
    switch (error) {
    case ConvertFilesError::notReady: return notReady;
    case ConvertFilesError::noFiles: return noFiles;
    case ConvertFilesError::nothingToConvert: return nothingToConvert;
    case ConvertFilesError::presetDoesNotApply: return presetDoesNotApply;
    case ConvertFilesError::busy: return busy;
    case ConvertFilesError::timedOut: return timedOut;
    }
    return usage;
}

// A file named on the command line, as the shell's working folder places it; an empty argument
// names no file.
QUrl fileURL(const QString &argument)
{
    if (argument.isEmpty())
        return {};
    return QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(argument).absoluteFilePath()));
}

} // namespace

bool isConvertCommand(const QStringList &arguments)
{
    return arguments.size() >= 2 && arguments.at(1) == QLatin1String("convert");
}

int runConvert(const QStringList &arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const auto parsed = parse(arguments);
    if (!parsed) {
        err << localized("intent.convert.usage %@", QFileInfo(arguments.value(0)).fileName()) << Qt::endl;
        return usage;
    }
    const auto preset = PresetQuery::entity(parsed->preset, PresetStore::shared());
    if (!preset) {
        err << localized("intent.error.unknown_preset %@", parsed->preset) << Qt::endl;
        return unknownPreset;
    }

    QList<QUrl> files;
    for (const QString &argument : parsed->files)
        files.append(fileURL(argument));

    ConvertFilesAction action;
    std::optional<ConvertFilesAction::Result> result;
    QEventLoop loop;
    action.perform(files, preset->id, [&](ConvertFilesAction::Result r) {
        result = std::move(r);
        loop.quit();
    });
    if (!result)
        loop.exec();

    if (!result->has_value()) {
        err << localizedMessage(result->error()) << Qt::endl;
        return exitStatus(result->error());
    }
    for (const QUrl &output : (*result)->outputs)
        out << output.toLocalFile() << '\n';
    out.flush();
    err << (*result)->dialog << Qt::endl;
    return converted;
}

} // namespace Tamble::CommandLine
