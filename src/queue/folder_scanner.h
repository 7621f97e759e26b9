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

// How the files of a walk are looked at. The defaults are the program's own.
struct Inspection
{
    // Files looked at side by side; 0 means one per processor, at most kMaxInspectors.
    int threads = 0;
    // Seconds of work (WorkClock) one file may take before it is skipped as taking too long.
    double limitSeconds = 10.0;
    // What looks at one file; SourceFile::inspect when empty.
    std::function<IntakeResult(const QUrl &)> inspect;
};

// Images are read through libvips, whose objects take process-wide locks many times over for each
// header: past three or four threads the reads wait on one another longer than they gain, and a
// drop of photos was looked at slower on eight threads than on four, at half again the processor
// time. PDFs and media, read without it, gained nothing from more either.
inline constexpr int kMaxInspectors = 4;
// Inspections that outlived their limit and still hold a thread, in the whole process; past this
// many, a stuck one is not replaced, and a walk left with no inspector skips what remains.
inline constexpr int kMaxStrayInspections = 8;

// Walks the folder: hidden entries are never taken, a subfolder named like one of `skipping` (in
// any letter case) is never entered, and no subfolder is when `recursive` is false. A symbolic
// link to a file is judged by that file; one to a folder is never entered. A stop request ends the walk at the next entry with what
// was found, unsorted. `onProgress` may be called on any thread. Never fails: an unreadable
// folder gives an empty result.
// Files are looked at on several threads a little ahead of the walk, and taken in walk order, so
// the result, the ceiling and the progress reports are those of a walk that looks at one file
// after another. A file whose inspection outlives its limit is skipped as taking too long and
// the walk goes on without it.
Result scanFolder(const QString &folder, const QSet<QString> &skipping, bool recursive,
                  const std::function<void(const Progress &)> &onProgress, std::stop_token stop = {},
                  const Inspection &inspection = {});

// Looks at files dropped one by one (not in a folder) as SourceFile::inspect does, several side
// by side, and gives their verdicts in the order of `urls`: what looking at one after another
// gives. A file whose inspection outlives its limit is rejected as taking too long, and the others
// still get their verdicts. A stop request ends it early with the verdicts so far. `onAccepted`,
// when set, is told the count of accepted files now and then, on the calling thread.
QList<IntakeResult> inspectFiles(const QList<QUrl> &urls, const Inspection &inspection = {}, std::stop_token stop = {},
                                 const std::function<void(int)> &onAccepted = {});

} // namespace Tamble::FolderScanner
