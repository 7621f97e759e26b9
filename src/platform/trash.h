#pragma once

#include "platform/system_error.h"

#include <QString>

#include <expected>

// The freedesktop Trash: files go to the home Trash when they live on the home file system, else
// to the Trash at the top of their own file system (".Trash/<uid>" or ".Trash-<uid>"). Nothing is
// ever copied across file systems, so a file that no Trash can take stays where it is.
namespace Tamble::Trash {

struct Trashed
{
    QString trashedPath; // where the file now is, inside a Trash's "files" folder
    QString infoPath;    // its ".trashinfo" entry
    bool operator==(const Trashed &) const = default;
};

// The home Trash folder: "<data home>/Trash".
QString homeTrash();

// Moves a file or folder to the Trash and reports where it went.
std::expected<Trashed, SystemError> moveToTrash(const QString &path);

// The same in two steps, for a caller that must note where the file will go before it goes: a
// name in the Trash is claimed (its ".trashinfo" entry written, the file still in place), then the
// file is moved there. A claim whose file never came is dropped again with `unclaim`.
std::expected<Trashed, SystemError> claim(const QString &path);
std::expected<void, SystemError> moveClaimed(const QString &path, const Trashed &claimed);
// Removes the ".trashinfo" entry of a trashed path whose file is not in the Trash.
void unclaim(const QString &trashedPath);

// Puts a trashed file back at `destination` (never replacing anything there) and removes its
// ".trashinfo" entry. Fails with ENOENT when the file is no longer in the Trash.
std::expected<void, SystemError> restore(const QString &trashedPath, const QString &destination);

// Whether a path lies in the "files" folder of a Trash.
bool isInTrash(const QString &path);

} // namespace Tamble::Trash
