/*
 * Puts together the values a finished run reports, without touching the disk: sources go into a
 * job, and the job is paired with a converted or skipped outcome.
 */
#pragma once

#include "engine/run_summary.h"

#include <QFileInfo>
#include <QUrl>
#include <QUuid>

namespace Tamble::Testing {

// Builds the run summaries the runner hands over at the end of a run.
inline SourceFile sourceAt(const QString &path, qint64 bytes)
{
    // The type comes from the suffix alone, so the file need not exist; an unknown suffix gives
    // plain data, while the kind is image either way.
    return SourceFile{QUrl::fromLocalFile(path),
                      UTType::fromFilenameExtension(QFileInfo(path).suffix()).value_or(UTType::data()),
                      InputKind::image, bytes, std::nullopt};
}

inline ConversionJob jobFor(const QList<SourceFile> &sources, const QString &presetName = QStringLiteral("Web"))
{
    ConversionJob job;
    job.id = QUuid::createUuid();
    job.sources = sources;
    job.presetName = presetName;
    return job;
}

inline JobOutcome converted(const ConversionJob &job, const QStringList &outputs, qint64 sourceBytes,
                            qint64 outputBytes, const QStringList &trashed = {})
{
    ConversionResult result;
    for (const QString &path : outputs)
        result.outputs.append(QUrl::fromLocalFile(path));
    for (const QString &path : trashed)
        result.trashed.append(QUrl::fromLocalFile(path));
    // Both totals are taken as given and are not checked against the sources' sizes.
    result.sourceBytes = sourceBytes;
    result.outputBytes = outputBytes;
    return {job, ConversionOutcome::converted(result)};
}

inline JobOutcome skipped(const ConversionJob &job, const SkipReason &reason)
{
    return {job, ConversionOutcome::skipped(reason)};
}

} // namespace Tamble::Testing
