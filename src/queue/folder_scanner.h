#pragma once

#include "engine/conversion_job.h"
#include "recipes/source_file.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <stop_token>

// Walks one dropped folder off the main thread and sorts what it finds into files to queue and
// files to show as skipped, up to a ceiling of accepted files.
namespace Tamble::FolderScanner {

inline constexpr int kFileCeiling = 5000;
inline constexpr int kProgressInterval = 50; // entries between progress reports

struct Progress
{
    int found = 0;    // accepted files so far
    int examined = 0; // entries taken so far, folders included
    bool operator==(const Progress &) const = default;
};

struct Result
{
    QList<SourceFile> found;       // sorted by path as a person would order them (img2 before img10)
    QList<SkippedSource> skipped;  // rejected files in walk order, unsupported types left out
    bool hitCeiling = false;
    bool operator==(const Result &) const = default;
};

// Walks the folder: hidden entries are never taken, a subfolder named like one of `skipping` (in
// any letter case) is never entered, and no subfolder is when `recursive` is false. A symbolic
// link to a file is judged by that file; one to a folder is never entered. A stop request ends the walk at the next entry with what
// was found, unsorted. `onProgress` may be called on any thread. Never fails: an unreadable
// folder gives an empty result.
Result scanFolder(const QString &folder, const QSet<QString> &skipping, bool recursive,
                  const std::function<void(const Progress &)> &onProgress, std::stop_token stop = {});

} // namespace Tamble::FolderScanner
