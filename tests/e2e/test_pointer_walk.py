"""A walk of the program by the pointer, driven from a seed: the keyboard walk's twin (see
test_keyboard_walk.py), on a laptop's screen in English.

Over the same queue, each step clicks a control the accessibility tree shows in the program's window
in front, double-clicks one, or clicks one and at once another elsewhere; now and then it steps back
by Escape, as a user leaves a screen. So it reaches what the clicks reach: the drawer, the history and
a run's detail, the comparison, the presets, the settings' panes, a run at work and a finished one.
After every step, once the program has come to rest: the program runs and its windows are there; the
focus went to no control that loses something other than one the pointer pressed; and nothing the
user owns changed (see walk_owned.py) unless a control under the pointer at a press says it does that.
It starts where a new user starts, in the onboarding, and fills the queue once the main window
shows. The walk never presses Quit, and leaves the file choosers by Escape.

TAMBLE_WALK_SEED (a number, "random" or "kept") and TAMBLE_WALK_STEPS walk another way, as the
keyboard walk does."""

import os

import pyatspi

from tamble_e2e import ScreenPixels, SessionTestCase, main, vanished, wait_for
from test_keyboard_walk import (CHOOSERS, QUITS, PASTES, Walk, Walks, describe, extents, inside,
                                start_file_manager_stand_in)
import walk_owned

# The controls a pointer aims at.
CLICKABLE = ("push button", "toggle button", "check box", "radio button", "switch", "combo box", "menu item",
             "check menu item", "radio menu item", "page tab", "list item", "text", "spin button", "slider")
# Steps and how often each comes.
POINTER_STEPS = (("click", 12), ("double", 4), ("elsewhere", 3), ("Escape", 2))


class PointerWalk(Walk):
    """The pointer's walk, which starts as a new user's first start does: in the onboarding."""

    def start(self):
        stubs = os.path.join(self.session.root, "stubs")
        os.makedirs(stubs, exist_ok=True)
        opener = os.path.join(stubs, "xdg-open")
        with open(opener, "w") as out:
            out.write("#!/bin/sh\nexit 0\n")
        os.chmod(opener, 0o755)
        start_file_manager_stand_in(self.session)
        self.paths = self.files()
        self.screen = ScreenPixels(self.session.env["DISPLAY"])
        env = {"PATH": stubs + os.pathsep + self.session.env.get("PATH", os.defpath)}
        self.app = self.test.start_app(onboarded=False, defaults={"tamble.uiLanguage": self.language}, env=env)
        # The main window comes once the onboarding is done; its queue is filled then.
        self.main = None
        self.app.focus()

    def main_queue(self):
        if self.main is None:
            self.main = next((window for window in self.app.windows()
                              if (window.name or "") == "Tamble" and walk_owned.showing(window)), None)
            if self.main is None:
                return None, False
        return Walk.main_queue(self)

    def controls(self, window):
        """The shown controls of the window that lie whole on it and on the screen, without Quit."""
        found = []
        screen = (0, 0, self.session.width, self.session.height)
        frame = extents(window)

        def walk(node):
            try:
                role = node.getRoleName()
                state = node.getState()
                if not state.contains(pyatspi.STATE_SHOWING):
                    return
                if role in CLICKABLE and state.contains(pyatspi.STATE_SENSITIVE):
                    box = extents(node)
                    if inside(box, frame) and inside(box, screen) and (node.name or "") not in QUITS:
                        found.append((node, box))
                kids = [node.getChildAtIndex(i) for i in range(node.childCount)]
            except Exception as error:
                if vanished(error):
                    return
                raise
            for kid in kids:
                if kid is not None:
                    walk(kid)
        walk(window)
        # A menu open over the window takes the clicks: what it covers is out of reach (the menu
        # bar's titles stay in reach).
        menus = [box for node, box in found if node.getRoleName() in walk_owned.MENU_ITEM_ROLES
                 and node.parent is not None and node.parent.getRoleName() != "menu bar"]
        if menus:
            found = [(node, box) for node, box in found if node.getRoleName() in walk_owned.MENU_ITEM_ROLES]
        return found

    def rest(self, what):
        """Waits until the program shows the same windows, window in front, queue and focus on two
        looks in a row; answers the focused control (or None) of the window in front."""
        last = [None]

        def still():
            self.app.check_running()
            window = self.active_window()
            focused = None
            if window is not None:
                nodes = self.scan(window)[0]
                focused = nodes[-1] if nodes else None
            here = (self.watch.window_names(), window.name if window is not None else None,
                    self.main_queue(), describe(focused) if focused is not None else None)
            if here == last[0]:
                return [focused]
            last[0] = here
            return None
        return wait_for(still, 30, what, interval=0.15)[0]

    def point(self, box):
        return box[0] + box[2] // 2, box[1] + box[3] // 2

    def run(self):
        self.start()
        self.watch = walk_owned.Watch(self.app, [os.path.join(self.session.root, "walk-%s" % self.seed)],
                                      self.sources())
        self.rest("the onboarding at rest")
        self.watch.rebase(self.main_queue()[0])
        pressed = set()
        names = [name for name, weight in POINTER_STEPS for _ in range(weight)]
        for index in range(self.steps):
            window = self.active_window()
            step = self.random.choice(names)
            title = window.name if window is not None else None
            targets = []
            if window is None or self.active_title().rstrip("… ").strip() in CHOOSERS:
                step = "Escape"
            else:
                choices = self.controls(window)
                if not choices:
                    step = "Escape"
                else:
                    targets.append(self.random.choice(choices))
                    if step == "elsewhere":
                        targets.append(self.random.choice(choices))
            aimed = [(node.name or "", node.getRoleName(), describe(node)) for node, _ in targets]
            if step == "Escape":
                self.app.key("Escape")
                self.log.append("%d: key Escape in %r" % (index, title))
            else:
                x, y = self.point(targets[0][1])
                if step == "double":
                    self.session.xdotool("mousemove", "--sync", x, y)
                    self.session.xdotool("click", "--repeat", "2", "--delay", "90", "1")
                else:
                    self.session.click_at(x, y)
                if step == "elsewhere":
                    second = self.point(targets[1][1])
                    # The second press acts on what lies there when it comes: a menu the first click
                    # opened may lie over the control aimed at (a row's More, then a click below it).
                    try:
                        self.rest("the program at rest after the first click of step %d" % index)
                    except AssertionError as error:
                        self.fail(index, str(error))
                    now = self.active_window()
                    if now is not None:
                        aimed += [(node.name or "", node.getRoleName(), describe(node))
                                  for node, box in self.controls(now)
                                  if inside((second[0], second[1], 1, 1), box)]
                    self.session.click_at(*second)
                self.log.append("%d: %s on %s in %r" % (index, step, " then ".join(a[2] for a in aimed), title))
            try:
                focused = self.rest("the program at rest after step %d" % index)
            except AssertionError as error:
                self.fail(index, str(error))
            in_main = window is not None and window == self.main
            allowed = set()
            for name, role, _ in aimed:
                # A press may set a value (a switch, a choice, a field) of the settings, a preset or
                # the drawer, and do what the control says; in the settings, the presets and the
                # onboarding, the presets a file manager's menu offers follow what it sets.
                allowed |= walk_owned.kind(name) | {"settings", "presets"}
                if not in_main:
                    allowed |= {"permissions"}
                if name in PASTES:
                    allowed |= {"queue+"}
            for name, _, _ in aimed:
                if name in walk_owned.LOSES:
                    pressed.add(name)
            closes = title if (step == "Escape" and not in_main) or (aimed and not in_main) else None
            queue, running = self.main_queue()
            problems = self.watch.check(allowed, closes, queue, running)
            if focused is not None and (focused.name or "") in walk_owned.LOSES \
                    and (focused.name or "") not in pressed:
                problems.append("the focus was handed to %s" % describe(focused))
            if problems:
                self.fail(index, "; ".join(problems))
            if queue is not None and not queue[0]:
                self.fill(planned=False)
                self.rest("the program at rest once the files are in again")
                self.watch.rebase(self.main_queue()[0])


class LaptopPointerWalk(Walks, SessionTestCase):
    WALKS = ((20240613, 120),)
    KEPT = ((27182818, 100),    # a preset's Menu box in the presets window: the file managers' menus follow it
            (66260701, 70),     # Edit > Undo Last Conversion: the run's outputs go to the trash
            (73550129, 380),    # a default preset chosen in the presets window plans the queue anew
            (16180339, 700))    # the files pasted again after such a choice: fewer groups than four

    def test_the_pointer_walk_changes_only_what_was_pressed(self):
        self.walk_each(PointerWalk)


if __name__ == "__main__":
    main()
