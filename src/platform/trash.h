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

// Puts a trashed file back at `destination` (never replacing anything there) and removes its
// ".trashinfo" entry. Fails with ENOENT when the file is no longer in the Trash.
std::expected<void, SystemError> restore(const QString &trashedPath, const QString &destination);

// Whether a path lies in the "files" folder of a Trash.
bool isInTrash(const QString &path);

} // namespace Tamble::Trash
