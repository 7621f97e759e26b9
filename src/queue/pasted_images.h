#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QKeyEvent;
class QMimeData;

// Pasting into the queue: file URLs on the clipboard are taken in as dropped files; an image
// without a file is first written as a PNG file into the paste staging folder
// (`pasteStagingFolder()`, where the planner recognises it with `isPastedImage()`). Staged files
// are removed a day after they were written. Main thread only.
namespace Tamble {

class QueueModel;
class UserDefaults;

// Staged images older than this are removed.
inline constexpr qint64 kPastedImageLifetimeSeconds = 86400;

// The clipboard's file URLs when it holds only file URLs; else its image, staged as a PNG file;
// else nothing.
QList<QUrl> pastedURLs(const QMimeData *clipboard);
// The clipboard's PNG data as it is, else its image (TIFF or any image the platform offers)
// encoded as PNG; none without an image.
std::optional<QByteArray> pasteboardImagePNG(const QMimeData *clipboard);
// Writes the PNG into the staging folder as "<Pasted image date>.png", numbered when taken;
// none (logged) when it cannot.
std::optional<QString> stagePastedImage(const QByteArray &png);
// Removes staged files last modified more than a day before `now`.
void removeStalePastedImages(const QDateTime &now = QDateTime::currentDateTime());

// Takes the clipboard into the queue; false when the application is not ready (the user has not
// finished onboarding) or the clipboard has nothing to take.
bool pasteIntoQueue(QueueModel &queue, const UserDefaults &defaults, const QMimeData *clipboard);

// The main window's paste key: true (the event is taken) only for Ctrl+V alone, not repeated,
// while the main window has the focus and no text field does, and the paste took something in.
bool handlePasteKey(const QKeyEvent &event, bool mainWindowIsKey, bool focusTakesText,
                    const std::function<bool()> &paste);

} // namespace Tamble
