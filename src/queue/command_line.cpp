#include "queue/command_line.h"

#include "engine/conversion_runner.h"
#include "engine/leftover_sweep.h"
#include "engine/staging_owner.h"
#include "pipelines/image/image_library.h"

#include "platform/file_name.h"
#include "platform/localization.h"
#include "platform/system_error.h"
#include "queue/command_line_arguments.h"
#include "queue/convert_files_action.h"
#include "queue/folder_scanner.h"
#include "queue/media_part_ahead.h"
#include "queue/preset_entity.h"
#include "recipes/input_kinds.h"
#include "store/preset.h"
#include "store/preset_identity.h"
#include "store/preset_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTextStream>
#include <QThreadPool>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <optional>

namespace Tamble::CommandLine {
namespace {

// The newest batches beside whose outputs a start looks for leftovers, as the window's start does.
constexpr int kSweptBatches = 20;
// How long the command waits for stopped work to wind down before it ends.
constexpr int kWorkWindDownMs = 2000;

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

// A file named on the command line, as the shell's working folder places it, or as a file URL
// (what file managers hand over); an empty argument names no file.
QUrl fileURL(const QString &argument)
{
    if (argument.isEmpty())
        return {};
    if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        // Tolerant: a pasted URL may hold spaces as they are. Only a file on this machine; another
        // host's file, or a URL that is not one, names nothing.
        return FileName::fileURL(QUrl(argument));
    }
    return QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(argument).absoluteFilePath()));
}

// The kinds of files a preset takes, by their group titles: "Images", "Videos".
QString kindsText(const PresetEntity &entity, PresetStore &store)
{
    const Preset *preset = store.preset(entity.id);
    if (!preset)
        return entity.kindTitle.value_or(QString());
    const QSet<InputKind> kinds = preset->recipe().appliesTo;
    QStringList titles;
    for (InputKind kind : allCases<InputKind>()) {
        if (kinds.contains(kind))
            titles.append(groupTitle(kind));
    }
    return titles.join(QStringLiteral(", "));
}

// One preset as the list and the refusal of an ambiguous name show it: identifier, kinds, name.
QString presetLine(const PresetEntity &entity, PresetStore &store)
{
    return PresetIdentity::text(entity.id) + u'\t' + escaped(kindsText(entity, store)) + u'\t' + escaped(entity.name);
}

QString fileName(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

// Why what was written to standard output did not all reach it (a reader that is gone: the program
// ignores SIGPIPE, so the write fails instead of ending the program), or none.
std::optional<QString> outputFailure(QTextStream &out)
{
    out.flush();
    if (out.status() != QTextStream::Ok)
        return out.device() ? out.device()->errorString() : SystemError::posix(EIO).localizedDescription();
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return SystemError::posix(errno).localizedDescription();
    return std::nullopt;
}

int reportOutputFailure(QTextStream &err, const QString &reason)
{
    err << localized("cli.error.output %@", reason) << Qt::endl;
    return outputFailed;
}

} // namespace

QList<QUrl> openedFiles(const QStringList &arguments)
{
    QList<QUrl> files;
    bool options = true;
    for (const QString &argument : arguments.mid(1)) {
        if (options && argument == QLatin1String("--")) {
            options = false;
            continue;
        }
        if (options && argument.startsWith(u'-'))
            continue;
        // Only a "file:" URL is read as an address: "Notes: draft.pdf" is a file whose name has a
        // colon, not a URL of a scheme "Notes", and was lost as one.
        if (const QUrl file = fileURL(argument); !file.isEmpty())
            files.append(file);
    }
    return files;
}

QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else if (FileName::hasRawBytes(QStringView(&c, 1))) // a byte of a name that is not UTF-8
                out += QStringLiteral("\\x%1").arg(uchar(FileName::encode(QStringView(&c, 1)).at(0)), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

int runConvert(const QStringList &arguments, AfterConvert after)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const auto parsed = parseConvert(arguments);
    if (!parsed) {
        err << localized("intent.convert.usage %@", QFileInfo(arguments.value(0)).fileName()) << Qt::endl;
        return usage;
    }
    if (parsed->help) {
        out << convertHelp() << Qt::endl;
        return converted;
    }
    QList<QUrl> files;
    for (const QString &argument : parsed->files)
        files.append(fileURL(argument));
    if (!parsed->listPresets)
        loadMediaPartAhead(files);

    PresetStore &store = PresetStore::shared();
    if (parsed->listPresets) {
        for (const PresetEntity &entity : PresetQuery::suggestedEntities(store))
            out << presetLine(entity, store) << '\n';
        if (const auto failure = outputFailure(out))
            return reportOutputFailure(err, *failure);
        return converted;
    }

    const QList<PresetEntity> presets = PresetQuery::matching(parsed->preset, store);
    if (presets.isEmpty()) {
        err << localized("intent.error.unknown_preset %@", parsed->preset) << Qt::endl;
        return unknownPreset;
    }
    if (presets.size() > 1) {
        err << localized("cli.error.ambiguous_preset %@", parsed->preset) << '\n';
        for (const PresetEntity &candidate : presets)
            err << presetLine(candidate, store) << '\n';
        err.flush();
        return ambiguousPreset;
    }

    // Staging files and unfinished packs of earlier runs (of a command killed halfway, say) go
    // first, as at the window's start; the registry of who stages where keeps only live entries.
    // The image library's start is a good part of a batch of pictures' way to its first job: it
    // goes on beside the scan (the application waits for the pool's work before it goes). A preset
    // that takes no picture never starts it.
    if (const Preset *preset = store.preset(presets.first().id); preset && preset->recipe().appliesTo.contains(InputKind::image))
        QThreadPool::globalInstance()->start([] { (void)ImageLibrary::start(); });
    sweepLeftoverTemporaries(ConversionHistory::shared(), kSweptBatches);

    ConvertFilesAction action;
    action.releasesRunMemory = after == AfterConvert::processGoesOn;
    // A folder cut at the scan's ceiling is told before the run starts, not after it.
    auto ceilingLine = [](const QString &folder) {
        return localized("main.scan.ceiling %@ %lld", escaped(folder), qlonglong(FolderScanner::kFileCeiling));
    };
    action.onCeiling = [&](const QString &folder) { err << ceilingLine(folder) << Qt::endl; };
    std::optional<ConvertFilesAction::Result> result;
    QEventLoop loop;
    action.perform(files, presets.first().id, [&](ConvertFilesAction::Result r) {
        result = std::move(r);
        loop.quit();
    });
    if (!result)
        loop.exec();
    // Work that outlived its limit may still stage; its entry then stays for the next sweep.
    if (ConversionRunner::waitForAllWork(kWorkWindDownMs))
        StagingOwner::forgetOwn();

    // One line per file that gave no output, with its reason, whatever the outcome.
    bool allDone = true;
    RunReport unconverted; // the files that gave no output, those that failed among them
    for (const ConvertFilesAction::FileProblem &problem : action.problems()) {
        err << escaped(fileName(problem.source)) << ": " << problem.text() << '\n';
        // An output over its budget is a converted file.
        if (!problem.reason)
            continue;
        allDone = allDone && ConvertFilesAction::isAlreadyDone(*problem.reason);
        ++unconverted.skipped;
        unconverted.failed += problem.reason->isFailure() ? 1 : 0;
    }
    if (action.ceilingFolderName())
        allDone = false;
    err.flush();

    if (result->has_value()) {
        for (const QUrl &output : (*result)->outputs) {
            if (parsed->nulSeparated) {
                // The name's own bytes, whatever they are.
                out.flush();
                const QByteArray bytes = FileName::encode(output.toLocalFile());
                std::fwrite(bytes.constData(), 1, size_t(bytes.size()) + 1, stdout);
            } else
                out << escaped(output.toLocalFile()) << '\n';
        }
        const auto failure = outputFailure(out);
        err << (*result)->dialog << Qt::endl;
        if (failure)
            return reportOutputFailure(err, *failure);
        return allDone ? converted : notAllConverted;
    }
    // Nothing was left to convert, but a file that failed (damaged, gone) was not skipped: the
    // summary counts it apart, as after a run.
    if (result->error() == ConvertFilesError::nothingToConvert && unconverted.failed > 0) {
        err << ConvertFilesAction::doneDialog(unconverted) << Qt::endl;
        return notAllConverted;
    }
    err << localizedMessage(result->error()) << Qt::endl;
    // Files skipped for reasons of their own (missing, unreadable, damaged) are no "nothing to do".
    if (result->error() == ConvertFilesError::nothingToConvert && !allDone)
        return notAllConverted;
    return exitStatus(result->error());
}

} // namespace Tamble::CommandLine
