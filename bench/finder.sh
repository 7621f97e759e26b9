#!/usr/bin/env bash
# The file managers' menu: `tamble-finder-sync menu` for 100 selected files of every kind (the
# question a plug-in asks when it does not know the answer yet), target under 50 ms; against
# `file --mime-type` over the same files (what a menu chosen by MIME type costs) and the start of a
# bare Qt 6 program, in the same run. Where the test hosts were built, also the whole road through
# the GNOME Files and Nemo plug-ins, loaded as the file managers load them, and the cost of one
# right-click while the published presets stay as they were (the plug-in answers from what it
# learnt), against a plain `true` process start.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
helper="$build/src/finder-extension/tamble-finder-sync"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A data folder of its own: the published presets of the fixture and the menus turned on.
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
# The first question makes the shared folder.
"$helper" menu -- /dev/null >/dev/null 2>&1 || true
container=$(find "$XDG_DATA_HOME" -maxdepth 1 -mindepth 1 -type d -name '*tamble*' | head -1)
[ -n "$container" ] || { echo "the helper made no shared folder under $XDG_DATA_HOME" >&2; exit 1; }
cp "$root/tests/fixtures/finder/presets.json" "$container/presets.json"
"$helper" install >/dev/null

files="$work/files"
mkdir -p "$files"
kinds=(jpg png heic pdf mp4 mov wav m4a tiff gif)
selection=()
for n in $(seq 100); do
  name="$files/file-$n.${kinds[$(( n % ${#kinds[@]} ))]}"
  : >"$name"
  selection+=("$name")
done
printf '%s\n' "${selection[@]}" >"$work/selection.list"
"$helper" menu --if-enabled -- "${selection[@]}" >/dev/null || { echo "the helper gave no menu" >&2; exit 1; }

# The start of a bare Qt 6 program is the floor under any answer of the helper's.
commands=(-n "tamble-finder-sync menu (100 files)" "$helper menu --if-enabled -- ${selection[*]}"
          -n "file --mime-type (100 files)" "xargs -a $work/selection.list file --mime-type"
          -n "qtpaths6 --version (a bare Qt 6 start)" "/usr/lib/qt6/bin/qtpaths6 --version")
export TAMBLE_FINDER_SYNC="$helper"
# A right-click in a file manager that already asked once: one process asks 1 + $clicks times, and
# the difference to a single ask, per click, is what each further right-click costs.
clicks=1000
clicked=()
for manager in nautilus nemo; do
  host="$build/tests/${manager}_plugin_host"
  plugin="$build/src/finder-extension/file-managers/libtamble-$manager.so"
  if [ -x "$host" ] && [ -f "$plugin" ]; then
    commands+=(-n "$manager plug-in, menu drawn once (100 files)" "$host $plugin items ${selection[*]}"
               -n "$manager plug-in, menu drawn $((clicks + 1)) times (100 files)"
               "$host $plugin --repeat $((clicks + 1)) items ${selection[*]}")
    clicked+=("$manager")
  fi
done
commands+=(-n "true (a plain process start)" "true")
hyperfine --style basic --warmup 3 --runs 30 -N --export-json "$work/menu.json" "${commands[@]}"

echo
python3 - "$work/menu.json" "$clicks" "${clicked[@]}" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
clicks = int(sys.argv[2])
by_name = {r["command"]: r for r in results}
for r in results:
    print("  %-52s mean %6.1f ms, max %6.1f ms" % (r["command"], r["mean"] * 1e3, r["max"] * 1e3))
menu = results[0]["mean"] * 1e3
print("Menu answer for 100 files: %.1f ms (target under 50 ms): %s" % (menu, "met" if menu < 50 else "MISSED"))
start = by_name["true (a plain process start)"]["mean"] * 1e3
for manager in sys.argv[3:]:
    once = by_name["%s plug-in, menu drawn once (100 files)" % manager]["mean"] * 1e3
    many = by_name["%s plug-in, menu drawn %d times (100 files)" % (manager, clicks + 1)]["mean"] * 1e3
    click = (many - once) / clicks
    print("%s: a right-click with the presets unchanged costs %.3f ms, a plain process start %.2f ms (%.0f%%)"
          % (manager, click, start, 100 * click / start))
PY
