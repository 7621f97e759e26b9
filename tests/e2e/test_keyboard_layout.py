"""The presets and settings windows as a keyboard user meets them: every preset named in the list,
a dropdown driven by the keyboard alone, and every window usable at its minimum size."""

import time

import pyatspi

from tamble_e2e import SessionTestCase, main, wait_for

MAIN_TITLE = "Tamble"
FACTORY_NAMES = ("Email Photos", "Web Image", "RAW to JPEG")


# The windows' minimum sizes (a window manager asked for less stops there), and the roles of the
# controls that scroll within each (a list's rows, the settings pane's controls: the Tab walk below
# shows those in view).
MINIMUM_SIZES = (("Tamble", None, (480, 360), {"list"}),
                 ("Settings", "ctrl+comma", (532, 371), {"combo box", "check box"}),
                 ("Presets", "ctrl+shift+p", (1040, 540), {"list"}))
CONTROL_ROLES = {"push button", "combo box", "check box", "toggle button", "text", "page tab", "link",
                 "radio button", "spin button", "slider"}


def focused(node):
    try:
        return node.getState().contains(pyatspi.STATE_FOCUSED)
    except Exception:
        return False


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def inside(box, frame):
    return (box[0] >= frame[0] and box[1] >= frame[1] and box[0] + box[2] <= frame[0] + frame[2]
            and box[1] + box[3] <= frame[1] + frame[3])


def fixed_controls(node, frame, scrolling, found):
    """The named controls shown below `node` outside scrolling content (roles in `scrolling`, and
    content taller than the window), which may hold more than fits and moves it into view."""
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is None or not child.getState().contains(pyatspi.STATE_SHOWING):
            continue
        role = child.getRoleName()
        if role in scrolling or role in ("scroll pane", "scroll bar", "menu"):
            continue
        box = extents(child)
        if child.childCount and box[3] > frame[3]:
            continue  # content taller than the window scrolls within it
        if role in CONTROL_ROLES and child.name:
            found.append((role, child.name, box))
        fixed_controls(child, frame, scrolling, found)
    return found


class KeyboardAndLayoutTest(SessionTestCase):

    def open_window(self, app, title, keys):
        app.focus(MAIN_TITLE)
        app.key(keys)
        window = app.window(title)
        app.focus(title)
        return window

    def test_the_presets_list_names_every_preset_it_shows(self):
        app = self.start_app()
        app.window(MAIN_TITLE)
        window = self.open_window(app, "Presets", "ctrl+shift+p")
        rows = wait_for(lambda: app.find_all(role="list item", within=window), what="the preset rows")
        self.assertGreaterEqual(len(rows), 8)
        names = [row.name for row in rows]
        self.assertTrue(all(names), "rows without a name: %r" % names)
        for name in FACTORY_NAMES:
            self.assertIn(name, names)
        app.screenshot("presets-list")

    def test_a_dropdown_is_reached_opened_and_chosen_with_the_keyboard(self):
        app = self.start_app()
        app.window(MAIN_TITLE)
        window = self.open_window(app, "Settings", "ctrl+comma")
        theme = app.find(name="Theme, Follow the system appearance", role="combo box", within=window)
        for _ in range(12):
            if focused(theme):
                break
            app.key("Tab")
            wait_for(lambda: any(focused(n) for n in app.find_all(within=window)), timeout=60,
                     what="something to take the focus")
        self.assertTrue(focused(theme), "Tab reaches the theme dropdown")

        app.key("space")
        app.find(name="Dark", role="menu item")
        app.key("Escape")
        app.absent(name="Dark", role="menu item")
        self.assertEqual(theme.name, "Theme, Follow the system appearance", "Escape chooses nothing")

        app.key("Down")  # opens on the chosen option
        app.find(name="Dark", role="menu item")
        app.key("Down", "Down", "Return")
        wait_for(lambda: theme.name == "Theme, Dark", what="the theme to become Dark")
        app.absent(name="Light", role="menu item")
        self.assertTrue(focused(theme), "the keyboard stays on the dropdown")

    def test_every_window_at_its_minimum_size_shows_its_controls_and_tab_reaches_a_panes_controls(self):
        app = self.start_app()
        app.window(MAIN_TITLE)
        for title, keys, minimum, scrolling in MINIMUM_SIZES:
            with self.subTest(title):
                window = self.open_window(app, title, keys) if keys else app.window(title)
                wid = self.session.xdotool("search", "--onlyvisible", "--name", "^%s$" % title).split()[0]
                self.session.xdotool("windowsize", wid, 200, 200)
                # The window manager keeps the window at its minimum; the tree then shows that size.
                wait_for(lambda: extents(window)[2:] == minimum, timeout=60,
                         what="%s at its minimum size %r (it is %r)" % (title, minimum, extents(window)[2:]))
                time.sleep(1)  # the layout follows the size on the next frame
                frame = extents(window)
                controls = fixed_controls(window, frame, scrolling, [])
                self.assertTrue(controls, "%s shows no controls" % title)
                clipped = [control for control in controls if not inside(control[2], frame)]
                self.assertEqual(clipped, [], "%s at %r cuts these controls" % (title, frame))
                app.screenshot("minimum-" + title.lower())

        # Tab walks the sections and the General pane's every control, each in view when it has the
        # focus (the pane scrolls it there); Space on a section shows that section.
        settings = app.window("Settings")
        app.focus("Settings")
        frame = extents(settings)
        sections = app.find_all(role="page tab", within=settings)
        pane = [node for node in app.find_all(within=settings)
                if node.getRoleName() in ("combo box", "check box")
                and node.getState().contains(pyatspi.STATE_FOCUSABLE)]
        self.assertGreaterEqual(len(pane), 5, [node.name for node in pane])
        self.assertTrue(all(node.name for node in pane), "controls without a name: %r" % [n.getRoleName() for n in pane])
        walked = sections + [app.find(name="Leave a Tip", role="link", within=settings)] + pane
        reached = []
        for _ in range(len(walked) + 2):
            app.key("Tab")
            now = wait_for(lambda: [node for node in walked if focused(node)], timeout=60,
                           what="a control of the settings window to take the focus")[0]
            wait_for(lambda: inside(extents(now), frame), timeout=60,
                     what="%r in view (at %r in %r)" % (now.name, extents(now), frame))
            if now.name not in reached:
                reached.append(now.name)
        self.assertEqual(sorted(reached), sorted(node.name for node in walked))

        about = app.find(name="About", role="page tab", within=settings)
        for _ in range(len(walked) + 1):
            if focused(about):
                break
            app.key("Tab")
            wait_for(lambda: any(focused(node) for node in walked), timeout=60, what="the focus to move on")
        self.assertTrue(focused(about), "Tab reaches the About section")
        app.key("space")
        app.find(name="Privacy Policy", role="link", within=settings)

if __name__ == "__main__":
    main()
