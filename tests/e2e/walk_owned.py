"""What the user owns, as the walks (by the keyboard, by the pointer) look at it after every step: the
program runs and its windows are there; the queue's groups and how many files Convert counts; the
presets, the settings and the file managers' menus, the history; the files in the user's folders.

A step may change one of these only when it acted on something that says it does that: a control
whose name is one of a kind (Remove, Clear, Undo, Convert, a switch in the settings) or a shortcut
aimed at what the user sees (Return on the run bar, Clear Queue over the shown queue). Everything
else must leave all of it as it was."""

import hashlib
import html
import os
import re
import sqlite3
import xml.etree.ElementTree as ElementTree

I18N = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "i18n")


def texts(*keys):
    """What the keys read as in every language of the program."""
    found = set()
    for name in os.listdir(I18N):
        if not name.endswith(".ts"):
            continue
        for message in ElementTree.parse(os.path.join(I18N, name)).getroot().iter("message"):
            if message.get("id") in keys:
                translation = message.find("translation")
                for text in [translation.text] + [form.text for form in translation.findall("numerusform")]:
                    if text:
                        found.add(html.unescape(text))
    return found


_COUNT_TEXTS = {}


def texts_for_count(count):
    """Convert's title for this many files, in every language."""
    if count not in _COUNT_TEXTS:
        titles = set()
        for text in texts("main.run.convert_files %lld", "main.run.convert_one"):
            titles.add(text.replace("%lld", str(count)).replace("%Ln", str(count)).replace("%n", str(count)))
        _COUNT_TEXTS[count] = titles
    return _COUNT_TEXTS[count]


QUITS = texts("main.toolbar.quit", "main.toolbar.quit.help", "menu.quit", "quit.running.stop")

# The controls that say what their press does, by kind (in every language of the program).
REMOVING = ("main.row.remove", "main.queue.remove", "job.menu.remove", "inspector.output.remove",
            "settings.presets.delete")
CLEARING = ("main.queue.clear", "main.result.done", "menu.clear_queue")
STOPPING = ("result.working.cancel", "main.run.cancel", "main.run.stop", "quit.running.stop")
DISCARDING = ("result.undo", "menu.undo", "editor.output.revert", "presets.unsaved.discard")
TURNING_OFF = ("permissions.action.remove",)
QUITTING = ("main.toolbar.quit", "main.toolbar.quit.help", "menu.quit", "quit.running.stop")
REMOVES = texts(*REMOVING)
CLEARS = texts(*CLEARING)
STOPS = texts(*STOPPING)
DISCARDS = texts(*DISCARDING)
TURNS_OFF = texts(*TURNING_OFF)
ALLOWS = texts("permissions.action.allow")
STARTS = texts("main.row.rerun")
# The run bar's button while a run is at work: Stop, or, while the run zips its outputs (its
# history still to name the archives), Zipping, which cannot be pressed.
AT_WORK = STOPS | texts("main.run.zipping")


def shared_names(keys):
    """The texts of these keys that some other message of the same language also reads as (the
    comparison's Done beside the run's Done): a control of that name may be either."""
    shared = set()
    for name in os.listdir(I18N):
        if not name.endswith(".ts"):
            continue
        owners = {}
        for message in ElementTree.parse(os.path.join(I18N, name)).getroot().iter("message"):
            translation = message.find("translation")
            for text in [translation.text] + [form.text for form in translation.findall("numerusform")]:
                if text:
                    owners.setdefault(html.unescape(text), set()).add(message.get("id"))
        for text, ids in owners.items():
            if ids & set(keys) and ids - set(keys):
                shared.add(text)
    return shared


# The controls that lose something when pressed, by a name no other control has.
LOSES = (REMOVES | CLEARS | STOPS | DISCARDS | TURNS_OFF | QUITS) - shared_names(
    REMOVING + CLEARING + STOPPING + DISCARDING + TURNING_OFF + QUITTING)
MENU_ITEM_ROLES = ("menu item", "check menu item", "radio menu item")

# Folders of the program's own home that are not the user's (the program's caches, its socket,
# what it keeps while it works and the maker's service kit).
SKIPPED = (".cache", ".runtime", "tamble.log", os.path.join(".local", "share", "Tamble", "Staging"),
           os.path.join(".local", "share", "Tamble", "Packs"), os.path.join(".local", "share", "com.larkmoor.tamble"))
# Settings the program keeps for itself as it is used (where its windows stood, what was last
# opened): not a choice of the user's.
VOLATILE = re.compile(r"(geometry|Geometry|window|Window|lastFolder|lastDirectory|recent|Recent|lastPane|"
                      r"launchCount|firstLaunch|sessions|review|Review|kit\.|larkmoorkit)")


def starts_run(name):
    """Whether a control of this name starts a run: Convert (with its count) or Convert Again."""
    if name in STARTS:
        return True
    match = re.search(r"\d+", name or "")
    return bool(match) and name in texts_for_count(int(match.group()))


def kind(name):
    """What a control of this name says its press does: a set of the things it may change."""
    name = name or ""
    out = set()
    if name in REMOVES or name in CLEARS:
        out |= {"queue", "presets"}
    if name in DISCARDS:
        # Undo moves a run's outputs to the trash and marks the run undone.
        out |= {"queue", "outputs", "files", "trash", "history", "presets"}
    if name in STOPS or name in CLEARS:
        out |= {"run"}
    if name in TURNS_OFF or name in ALLOWS:
        out |= {"permissions"}
    if starts_run(name):
        out |= {"run"}
    return out


def tables(path):
    """The rows of each table of a store, read as it stands (a write under way is waited for)."""
    out = {}
    try:
        connection = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=30)
        try:
            names = [row[0] for row in connection.execute("SELECT name FROM sqlite_master WHERE type='table'")]
            for name in names:
                out[name] = frozenset(repr(row) for row in connection.execute(
                    'SELECT * FROM "%s"' % name.replace('"', '""')))
        finally:
            connection.close()
    except sqlite3.Error as error:
        out["unreadable"] = frozenset([str(error)])
    return out


def digest(path):
    hasher = hashlib.sha256()
    try:
        with open(path, "rb") as source:
            for block in iter(lambda: source.read(1 << 16), b""):
                hasher.update(block)
    except OSError as error:
        return "unreadable: %s" % error.strerror
    return hasher.hexdigest()


class Disk:
    """The files of the user's folders (the walk's own, where its outputs also go) and of the
    program's home (settings, presets, history, the file managers' menus), hashed."""

    def __init__(self, home, folders):
        self.home = home
        self.folders = folders

    def category(self, path):
        relative = os.path.relpath(path, self.home)
        if relative.startswith(".."):
            return "files"
        lower = relative.lower()
        if lower.startswith(os.path.join(".local", "share", "trash")):
            return "trash"
        if "preset" in lower:
            return "presets"
        if "history" in lower or "batches" in lower:
            return "history"
        if lower.startswith(".config") and lower.endswith(".conf"):
            return "settings"
        if any(word in lower for word in ("nautilus", "nemo", "servicemenus", "caja", "thunar", "uca.xml",
                                          "file-manager", "finder-sync")):
            return "permissions"
        if lower.startswith(".config"):
            return "settings"
        return "files"

    def settings_of(self, path):
        """A settings file's keys and values, without those the program keeps for itself."""
        values = {}
        try:
            with open(path, encoding="utf-8", errors="replace") as source:
                section = ""
                for line in source:
                    line = line.strip()
                    if line.startswith("["):
                        section = line
                    elif "=" in line:
                        key, value = line.split("=", 1)
                        if not VOLATILE.search(key):
                            values[section + key] = value
        except OSError:
            pass
        return hashlib.sha256(repr(sorted(values.items())).encode()).hexdigest()

    def snapshot(self):
        """{category: {path: digest}}."""
        out = {}
        roots = [self.home] + list(self.folders)
        for root in roots:
            for folder, dirs, files in os.walk(root):
                relative = os.path.relpath(folder, self.home)
                if root == self.home and any(relative == skip or relative.startswith(skip + os.sep)
                                             for skip in SKIPPED):
                    dirs[:] = []
                    continue
                if root == self.home:
                    # The user's folders are read on their own.
                    dirs[:] = [d for d in dirs if os.path.join(folder, d) not in self.folders]
                for name in files:
                    path = os.path.join(folder, name)
                    if root == self.home and os.path.relpath(path, self.home) in SKIPPED:
                        continue
                    # The store's journal, and the toolkit's own record of its file dialogs.
                    if name.endswith((".sqlite-wal", ".sqlite-shm", ".sqlite-journal")) or name == "QtProject.conf":
                        continue
                    if name.endswith(".sqlite"):
                        for table, value in tables(path).items():
                            category = "presets" if "preset" in table.lower() else "history"
                            out.setdefault(category, {})["%s:%s" % (path, table)] = value
                        continue
                    category = self.category(path)
                    value = self.settings_of(path) if category == "settings" and name.endswith(".conf") \
                        else digest(path)
                    out.setdefault(category, {})[path] = value
        return out


def changes(before, after, sources):
    """What changed between two snapshots: {category: description}; a file added to the user's
    folders counts as "outputs", an output changed or gone as "files", one of the user's own files
    (`sources`) changed or gone as "sources"."""
    out = {}
    for category in set(before) | set(after):
        old, new = before.get(category, {}), after.get(category, {})
        if old == new:
            continue
        added = sorted(set(new) - set(old))
        gone = sorted(set(old) - set(new))
        changed = sorted(path for path in set(old) & set(new) if old[path] != new[path])
        if category == "files":
            if added:
                out["outputs"] = "added %s" % ", ".join(added[:4])
            theirs = [path for path in gone + changed if path in sources]
            if theirs:
                out["sources"] = "gone or changed: %s" % ", ".join(theirs[:4])
            elif gone or changed:
                out["files"] = "gone %s, changed %s" % (", ".join(gone[:4]), ", ".join(changed[:4]))
        else:
            out[category] = "added %s, gone %s, changed %s" % (added[:3], gone[:3], changed[:3])
            for path in changed:
                if isinstance(old[path], frozenset):
                    out[category] += "; in %s rows gone %s, come %s" % (
                        path.rsplit(":", 1)[-1], sorted(old[path] - new[path])[:2], sorted(new[path] - old[path])[:2])
    return out


def showing(node):
    try:
        state = node.getState()
        import pyatspi
        return state.contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


class Watch:
    """What the user owned after the last step, and the check of each step against it."""

    def __init__(self, app, folders, sources):
        self.app = app
        self.disk = Disk(app.home, folders)
        self.sources = set(sources)
        self.files = self.disk.snapshot()
        self.windows = self.window_names()
        # The queue as last seen (None until the main window shows it) and what the steps since then
        # (and the one before, whose removal may end a step later) may have changed of it.
        self.queue = None
        self.since = set()
        self.before = set()
        # A run the user started may go on writing its outputs and its history after its step.
        self.run_on = False
        # The main window shows once the onboarding is done.
        self.main_seen = False

    def window_names(self):
        names = []
        for window in self.app.windows():
            if showing(window):
                names.append(window.name or "")
        return sorted(names)

    def rebase(self, queue):
        """The walk itself changed the queue (it pasted the files again): this is the queue now."""
        self.queue = queue
        self.since = set()
        self.files = self.disk.snapshot()

    def check(self, allowed, closes, queue, running):
        """What is wrong after a step that may change what `allowed` names (of "queue", "queue+",
        "run", "outputs", "files", "history", "settings", "presets", "permissions") and may close
        the window titled `closes`; `queue` is the queue the main window shows (None while a screen
        covers it), `running` whether its run bar shows a run at work. Answers a list of problems."""
        problems = []
        self.app.check_running()
        names = self.window_names()
        if "Tamble" in names:
            self.main_seen = True
        elif self.main_seen:
            problems.append("the main window is gone")
        for gone in sorted(set(self.windows) - set(names)):
            if gone != closes and gone != "Tamble":
                problems.append("the window %r closed" % gone)
        self.windows = names
        if "run" in allowed:
            self.run_on = True
        snapshot = self.disk.snapshot()
        changed = changes(self.files, snapshot, self.sources)
        self.files = snapshot
        for category, what in sorted(changed.items()):
            legit = category in allowed
            if category in ("outputs", "history", "files", "trash") and self.run_on:
                legit = True
            if category == "trash" and "outputs" in allowed:
                legit = True
            if not legit:
                problems.append("%s changed: %s" % (category, what))
        self.since |= allowed
        # A default preset chosen, or a setting, plans the queue's files anew.
        if changed.keys() & {"presets", "settings"}:
            self.since |= {"replanned"}
        if queue is not None:
            may = self.since | self.before
            if self.queue is not None:
                groups_before, count_before = self.queue
                groups, count = queue
                lost = sorted(set(groups_before) - set(groups))
                added = sorted(set(groups) - set(groups_before))
                # The groups read are those the list has laid out, which its scrolling changes: a
                # group counts as gone with the files Convert counts, or with the whole queue.
                if groups_before and not groups and "queue" not in may:
                    problems.append("the queue was emptied")
                if count_before is not None and count is not None and count < count_before \
                        and not may & {"queue", "run", "replanned"}:
                    problems.append("Convert counts %d files, not %d (gone from view: %s)"
                                    % (count, count_before, lost))
                if count_before is not None and count is not None and count > count_before \
                        and not may & {"queue", "queue+", "run", "replanned"}:
                    problems.append("Convert counts %d files, not %d (come into view: %s)"
                                    % (count, count_before, added))
            if running and not may & {"run"} and not self.run_on:
                problems.append("a run started")
            if not running and "outputs" not in changed and "history" not in changed:
                self.run_on = "run" in allowed
            self.queue = queue
            self.before = self.since
            self.since = set()
        return problems
