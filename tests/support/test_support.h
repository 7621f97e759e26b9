#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QByteArray>
#include <QList>
#include <QString>

#include "platform/uniform_type.h"
#include "store/conversion_history.h"

#include <functional>

namespace Tamble::Testing {

// The path of a committed fixture under tests/fixtures.
QString fixturePath(const QString &relative);
// Writes a file, making its folder first; a failure fails the test.
void writeFile(const QString &path, const QByteArray &bytes);
// A file's bytes; empty when it cannot be read.
QByteArray readFile(const QString &path);
// A JPEG of the given size whose header reads whole (sizes, components, tables) but whose picture
// cannot be decoded: its frame names a quantization table the file never defines, which the
// decoder finds only when it starts on the pixels. `detail` (0...255) is how busy the picture is.
QByteArray undecodableJPEG(int width, int height, int detail = 64);
// A JPEG picture of the given size, busier (larger once encoded) the higher `detail` (0...255).
QByteArray jpegPicture(int width, int height, int detail, int quality = 90);
// Sets a file's modification time, leaving its access time (its name read as its bytes); false when it cannot.
bool setModified(const QString &path, const QDateTime &modified);
// How long a test waits for a state before it gives up: a bound against a hang, not an expectation
// of speed; a machine under load can take many seconds for what takes a moment alone.
inline constexpr int kStateWaitMs = 60000;
// Runs the event loop until `done` holds or the time runs out; returns whether it held.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = kStateWaitMs);
// Runs every case, a few side by side on threads of their own, and returns once all have ended. For
// tables of cases that each plan and run their own files: on a machine other programs keep busy, work
// on several threads gets its share of the processors several times over. A failure inside a case
// counts for the test as anywhere else; the cases must not share what they write.
void sideBySide(const QList<std::function<void()>> &cases);
// Runs queued events (posted notifications and the like) once.
void processEvents();
// For a test of what happens the first time a process does something (makes its first window, reads
// its shared store): whether this is a process of the test's own, started for it alone. In any other
// process, `passesInProcessOfItsOwn()` runs the test in such a process (this program again, with only
// this test) and tells whether it passed there; so the test holds whatever ran before it.
bool inProcessOfItsOwn();
bool passesInProcessOfItsOwn();
// Kilobytes resident in this process of the mappings of files whose path contains `pathPart`
// ("/libicu"): how much of a library's code and data the process has touched.
qint64 residentKilobytesOf(const char *pathPart);
// The registry's type of a known identifier ("public.mpeg-4").
UTType knownType(const char *identifier);
// The runs the history window lists, newest first, each with copies of all its records (the
// converted ones first, newest first within each part).
QList<HistoryBatchSummary> listedRuns(ConversionHistory &history);

} // namespace Tamble::Testing
