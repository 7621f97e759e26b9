#pragma once

#include "shared/convert_request.h"
#include "shared/preset_manifest.h"

#include <QList>
#include <QString>

#include <optional>

// The program's side of the shared folder (`appGroupContainer()`): publishing the preset manifest
// and taking the convert requests the file-manager helper leaves. Each call takes the folder, none
// when it is unavailable, in which case nothing is written, read or deleted.
namespace Tamble {

// Writes "presets.json" atomically; false when there is no folder or the write fails.
bool writePresetManifest(qint64 version, const QList<PresetManifest::Entry> &entries,
                         const std::optional<QString> &container);

// Deletes "presets.json"; a missing file is no error.
void removePresetManifest(const std::optional<QString> &container);

// Reads and deletes every ".json" entry of the "requests" folder and returns the requests of the
// current version, oldest first (equal times in name order). A file that cannot be read, is not a
// plain file, is larger than any request could be, does not decode or is of another version is
// deleted unread or unused. Other entries stay. An entry that can be neither deleted nor moved aside
// is taken once and passed over from then on, also by later starts of the program.
QList<ConvertRequest> takeConvertRequests(const std::optional<QString> &container);

// Whether a name in the "requests" folder ends in ".json".
bool hasPendingFinderRequests(const std::optional<QString> &container);

} // namespace Tamble
