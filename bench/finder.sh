#!/usr/bin/env bash
# The file managers' menu: `tamble-finder-sync menu` for 100 selected files of every kind (the
# question a plug-in asks when it does not know the answer yet), target under 50 ms; against
# `file --mime-type` over the same files (what a menu chosen by MIME type costs) and the start of a
# bare Qt 6 program, in the same run. Where the test hosts were built, also the whole road through
# the GNOME Files, Nemo and Dolphin plug-ins, loaded as the file managers load them, and the cost of
# one right-click while the published presets stay as they were (the plug-in answers from what it
# learnt), against a plain `true` process start; and the cost of a right-click right after the
# program rewrote its settings for a key the menu does not depend on (a window moved, a run
# counted), target within 1.2x of a right-click with nothing changed and no run of the helper's.
# A right-click in GNOME Files and Nemo asks for the selection's menu and the folder's background
# menu, as a selection change there does; in Dolphin, for the selection's. Last, the first
# right-click in a fresh host after every way of turning the menus on, timed inside each host,
# idle and beside three busy loops per processor (see below).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
helper="$build/src/finder-extension/tamble-finder-sync"
# In memory where the machine has it: replacing a file on a disk's file system waits for the disk
# (ext4 writes a file renamed over another at once), which would only make the settings' rewrites,
# whose own cost is taken away, uneven.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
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
# The settings as the program leaves them: the interface's language among other keys. The hosts
# rewrite the file before each right-click with one more key, as the program does.
settings="$XDG_CONFIG_HOME/larkmoor/tamble.conf"
mkdir -p "$(dirname "$settings")"
printf '[General]\ntamble.settingsWindow.frame=40 40 640 480\ntamble.uiLanguage=en\n' >"$settings"
# Dolphin's host is a Qt 5 program with no screen.
export QT_QPA_PLATFORM=offscreen
# A right-click in a file manager that already asked once: one process asks 1 + N times, and the
# difference to a single ask, per click, is what each further right-click costs. The same with the
# settings rewritten before each right-click, against the same rewrites with one right-click.
declare -A clicks=([nautilus]=2000 [nemo]=2000 [dolphin]=300)
clicked=()
for manager in nautilus nemo dolphin; do
  if [ "$manager" = dolphin ]; then
    host="$build/src/finder-extension/file-managers/dolphin/dolphin_plugin_host"
    plugin="$build/src/finder-extension/file-managers/dolphin/tamble-dolphin.so"
    ask="items ${selection[*]}"
  else
    host="$build/tests/${manager}_plugin_host"
    plugin="$build/src/finder-extension/file-managers/libtamble-$manager.so"
    ask="shown $files ${selection[*]}"
  fi
  [ -x "$host" ] && [ -f "$plugin" ] || continue
  n=${clicks[$manager]}
  commands+=(-n "$manager: right-click once" "$host $plugin $ask"
             -n "$manager: right-click $((n + 1)) times" "$host $plugin --repeat $((n + 1)) $ask"
             -n "$manager: settings rewritten $n times, right-click once"
             "$host $plugin --repeat $((n + 1)) --rewrite $settings --rewrite-only $ask"
             -n "$manager: settings rewritten before each of $((n + 1)) right-clicks"
             "$host $plugin --repeat $((n + 1)) --rewrite $settings $ask")
  clicked+=("$manager")
done
commands+=(-n "true (a plain process start)" "true")
echo "Load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
hyperfine --style basic --warmup 3 --runs 30 -N --export-json "$work/menu.json" "${commands[@]}"
echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# The helper's runs while the settings are rewritten before each right-click: none, the first
# right-click's included, which answers from the prepared menus.
runs="$work/runs"
counting="$work/counting-helper"
printf '#!/bin/sh\necho run >>"%s"\nexec "%s" "$@"\n' "$runs" "$helper" >"$counting"
chmod +x "$counting"
helper_runs=()
for manager in "${clicked[@]}"; do
  : >"$runs"
  if [ "$manager" = dolphin ]; then
    TAMBLE_FINDER_SYNC="$counting" "$build/src/finder-extension/file-managers/dolphin/dolphin_plugin_host" \
      "$build/src/finder-extension/file-managers/dolphin/tamble-dolphin.so" --repeat 101 --rewrite "$settings" \
      items "${selection[@]}" >/dev/null 2>&1
  else
    TAMBLE_FINDER_SYNC="$counting" "$build/tests/${manager}_plugin_host" \
      "$build/src/finder-extension/file-managers/libtamble-$manager.so" --repeat 101 --rewrite "$settings" \
      shown "$files" "${selection[@]}" >/dev/null 2>&1
  fi
  helper_runs+=("$manager=$(wc -l <"$runs")")
done

echo
python3 - "$work/menu.json" "${helper_runs[@]}" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
by_name = {r["command"]: r for r in results}
for r in results:
    print("  %-64s mean %7.1f ms, max %7.1f ms" % (r["command"], r["mean"] * 1e3, r["max"] * 1e3))
menu = results[0]["mean"] * 1e3
print("Menu answer for 100 files: %.1f ms (target under 50 ms): %s" % (menu, "met" if menu < 50 else "MISSED"))
start = by_name["true (a plain process start)"]["mean"] * 1e3
def mean(name):
    return by_name[name]["mean"] * 1e3
for item in sys.argv[2:]:
    manager, runs = item.split("=")
    names = [r["command"] for r in results if r["command"].startswith(manager + ":")]
    n = int(names[1].split()[2]) - 1
    unchanged = (mean(names[1]) - mean(names[0])) / n
    rewritten = (mean(names[3]) - mean(names[2])) / n
    ratio = rewritten / unchanged
    print("%s: a right-click with nothing changed costs %.3f ms (a plain process start %.2f ms, %.0f%%)"
          % (manager, unchanged, start, 100 * unchanged / start))
    print("%s: a right-click after the settings were rewritten costs %.3f ms: %.2fx (target within 1.2x): %s"
          % (manager, rewritten, ratio, "met" if ratio <= 1.2 else "MISSED"))
    extra = int(runs)
    print("%s: helper runs in 101 right-clicks after settings rewrites, the first among them: %d (target 0): %s"
          % (manager, extra, "met" if extra == 0 else "MISSED"))
PY

# The first right-click in a fresh file-manager process after every way of turning the menus on:
# the helper's install ("installed"), Allow in the program's settings, which writes the menu files
# itself and has the helper prepare the answer ("allowed"), and a publish of new presets with the
# helper told to refresh, as the program does after each change ("published"). The plug-in answers
# from the menus the helper made ready: target 50 ms, and 200 ms beside three busy loops per
# processor. The peer, in the same run and turn by turn: the same first right-click where the
# prepared menus are missing and the plug-in has to run the helper ("helper runs"), as every first
# right-click did before. Timed inside the host from the question to the drawn menu: what the click
# costs because of the plug-in, on top of what the file manager does for any right-click. The GNOME
# file managers load their extensions at their start, so their hosts have the plug-in loaded before
# the clock starts. Dolphin loads it on the first right-click, so its load is timed; but a real
# Dolphin has long opened KF5's service database and looked for file-item actions by then, so
# Dolphin's host first does a right-click of its own without the plug-in, and the same bare
# right-click again is printed as the floor ("bare"): the cost of a right-click with no plug-in.
photo="$files/photo.jpg"
: >"$photo"
publish() {
  sed "s/For the web/Web $1/" "$root/tests/fixtures/finder/presets.json" >"$container/.presets.json.new"
  mv -f "$container/.presets.json.new" "$container/presets.json"
  "$helper" refresh >/dev/null 2>&1
}
prepared="$XDG_CACHE_HOME/tamble-finder-sync/menus.json"
busy_pids=()
stop_busy() {
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy_pids=()
}
trap 'stop_busy; rm -rf "$work"' EXIT
cold_results="$work/cold.txt"
: >"$cold_results"
first_clicks() {
  local load=$1 turns=$2
  echo "First right-clicks, $load (load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors)"
  for manager in "${clicked[@]}"; do
    if [ "$manager" = dolphin ]; then
      host="$build/src/finder-extension/file-managers/dolphin/dolphin_plugin_host"
      plugin="$build/src/finder-extension/file-managers/dolphin/tamble-dolphin.so"
    else
      host="$build/tests/${manager}_plugin_host"
      plugin="$build/src/finder-extension/file-managers/libtamble-$manager.so"
    fi
    for turn in $(seq "$turns"); do
      for state in installed allowed published "helper runs"; do
        case $state in
          installed) "$helper" uninstall >/dev/null; "$helper" install >/dev/null ;;
          allowed)
            # The program's own install writes the same files, then has the helper prepare.
            "$helper" uninstall >/dev/null; "$helper" install >/dev/null; rm -f "$prepared"
            "$helper" prepare >/dev/null 2>&1 ;;
          published) publish "$turn" ;;
          "helper runs") publish "$turn"; rm -f "$prepared" ;;
        esac
        shown=$(TAMBLE_HOST_TIMES=1 "$host" "$plugin" items "$photo" 2>"$work/times")
        asked=$(sed -n 's/^asked in \([0-9]*\) us$/\1/p' "$work/times" | head -1)
        bare=$(sed -n 's/^bare in \([0-9]*\) us$/\1/p' "$work/times" | head -1)
        [ "$shown" = null ] || [ -z "$shown" ] && menu=0 || menu=1
        echo "$load|$manager|$state|${asked:-0}|$menu|${bare:-}" >>"$cold_results"
      done
    done
  done
  echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg)"
}
first_clicks idle 20
# Three busy loops per processor, ended by their ids when the turns are done.
for _ in $(seq $(( 3 * $(nproc) ))); do
  sh -c 'while :; do :; done' &
  busy_pids+=($!)
done
first_clicks "beside $(( 3 * $(nproc) )) busy loops" 10
stop_busy
python3 - "$cold_results" <<'PY'
import statistics, sys
rows = {}
floors = {}
for line in open(sys.argv[1]):
    load, manager, state, us, menu, bare = line.rstrip("\n").split("|")
    rows.setdefault((load, manager, state), []).append((int(us) / 1000, int(menu)))
    if bare:
        floors.setdefault((load, manager), []).append(int(bare) / 1000)
for (load, manager, state), turns in rows.items():
    times = [t for t, _ in turns]
    shown = sum(m for _, m in turns)
    median = statistics.median(times)
    peer = rows.get((load, manager, "helper runs"))
    if state == "helper runs":
        verdict = " (the peer)"
    else:
        target = 50 if load == "idle" else 200
        verdict = ": %s, %.1fx faster than the peer" % (
            "met" if max(times) <= target and shown == len(turns) else "MISSED",
            statistics.median(t for t, _ in peer) / median if peer and median else 0)
        verdict = " (target %d ms, every time)%s" % (target, verdict)
    print("%s, %s, first right-click, %s: median %.1f ms (min %.1f, max %.1f), menu shown %d of %d%s"
          % (load, manager, state, median, min(times), max(times), shown, len(turns), verdict))
for (load, manager), times in floors.items():
    print("%s, %s, a right-click without the plug-in (the floor): median %.1f ms (min %.1f, max %.1f)"
          % (load, manager, statistics.median(times), min(times), max(times)))
PY
