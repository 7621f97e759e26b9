#pragma once

#include "finder-extension/selection_suitability.h"
#include "shared/preset_manifest.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The menus made ready for the file managers' plug-ins: one file in the helper's cache folder that
// answers every selection without a run of the helper, as long as what the menus were drawn from
// is as the file says. A plug-in judges a selection by its items' names: a folder, or a name
// without a suffix or with one the file does not list, gets the menu of every entry ("all"); a
// listed suffix names its kind (a bit of "kind") and the entries limited to source types that
// take it ("passes"), or null where the program takes no such file. The bits of a selection's
// kinds and its passing entries, ascending, make the key ("5|0,2") of "selections", which holds
// the index of its menu in "menus", or -1 for no menu; a key missing there is the helper's to
// answer. "enabled" false: no menu at all.
//
// {"version": 1, "sources": [{"path", "stamp"} | {"path", "key", "value"}], "enabled",
//  "all", "suffixes": {suffix: {"kind", "passes"} | null}, "menus": [...], "selections": {...}}
namespace Tamble::PreparedMenus {

constexpr int kVersion = 1;

// The helper's folder in the user's cache, and the prepared menus in it.
QString folder();
QString filePath();

// A file's state as the plug-ins compare it: any write, replacement or removal changes it.
QByteArray fileStamp(const QString &path);

// The menus' sources (whole files as paths, settings keys as {"path", "key", "value"}) with each
// whole file's state now: taken before anything is read from them, so that a change meanwhile
// leaves the prepared menus stale rather than wrong.
QJsonArray stamped(const QJsonArray &sources);

// Every menu the entries give, with the sources stamped beforehand.
QJsonObject build(const QJsonArray &stampedSources, bool enabled, const std::optional<PresetManifest> &manifest,
                  const SuitabilityTypes &types);

// Replaces the file in one rename: a reader sees the old file or the new, never part of one.
bool write(const QJsonObject &prepared);

// Held while the menus' switch is looked at and their files written (the helper's install,
// uninstall, refresh and run, and the program turning the menus on or off), so that one never
// undoes another half-way: an advisory lock on a file in the helper's folder. Waits at most
// `timeoutMs`; held() tells whether it was had.
class Lock
{
public:
    explicit Lock(int timeoutMs = 10000);
    ~Lock();
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

    bool held() const { return m_fd >= 0; }
    static QString path();

private:
    int m_fd = -1;
};

} // namespace Tamble::PreparedMenus
