"""The presets and settings windows as a keyboard user and a small screen meet them: every preset
named in the list, a dropdown driven by the keyboard alone, and every control of a window at its
smallest size on screen."""

import pyatspi

from tamble_e2e import SessionTestCase, is_showing, main, wait_for

MAIN_TITLE = "Tamble"
FACTORY_NAMES = ("Email Photos", "Web Image", "RAW to JPEG")


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def inside(inner, outer):
    x, y, w, h = inner
    ox, oy, ow, oh = outer
    return x >= ox - 1 and y >= oy - 1 and x + w <= ox + ow + 1 and y + h <= oy + oh + 1


def focused(node):
    try:
        return node.getState().contains(pyatspi.STATE_FOCUSED)
    except Exception:
        return False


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
        for row in rows:
            with self.subTest(row=row.name):
                self.assertTrue(row.name, "a row without a name")
                # The name is drawn, not only announced: a label of the row reads it.
                self.assertTrue(app.find_all(name=row.name, role="label", within=row),
                                "row %r draws no label with its name" % row.name)
        names = [row.name for row in rows]
        for name in FACTORY_NAMES:
            self.assertIn(name, names)
        app.screenshot("presets-list")

    def test_a_dropdown_is_reached_opened_and_chosen_with_the_keyboard(self):
        app = self.start_app()
        app.window(MAIN_TITLE)
        window = self.open_window(app, "Settings", "ctrl+comma")
        theme = app.find(name="Follow the system appearance", role="combo box", within=window)
        for _ in range(12):
            if focused(theme):
                break
            app.key("Tab")
            wait_for(lambda: any(focused(n) for n in app.find_all(within=window)), timeout=5,
                     what="something to take the focus")
        self.assertTrue(focused(theme), "Tab reaches the theme dropdown")

        app.key("space")
        app.find(name="Dark", role="menu item")
        app.key("Escape")
        app.absent(name="Dark", role="menu item")
        self.assertEqual(theme.name, "Follow the system appearance", "Escape chooses nothing")

        app.key("Down")  # opens on the chosen option
        app.find(name="Dark", role="menu item")
        app.key("Down", "Down", "Return")
        wait_for(lambda: theme.name == "Dark", what="the theme to become Dark")
        app.absent(name="Light", role="menu item")
        self.assertTrue(focused(theme), "the keyboard stays on the dropdown")

    def test_windows_at_their_smallest_keep_every_control_on_screen(self):
        app = self.start_app()
        app.window(MAIN_TITLE)
        # What must stand in view without scrolling, and a control Tab has to bring into view.
        cases = (("Presets", "ctrl+shift+p", (("text", "Preset name"), ("push button", "Done"))),
                 ("Settings", "ctrl+comma", (("combo box", "Follow the system appearance"),)))
        for title, keys, fixed in cases:
            with self.subTest(title):
                window = self.open_window(app, title, keys)
                # Smaller than allowed: the window stops at its minimum size.
                self.session.xdotool("search", "--sync", "--onlyvisible", "--pid", str(app.pid), "--name",
                                     "^%s$" % title, "windowsize", "--sync", "200", "200")
                wait_for(lambda: extents(window)[2] < 1100, what="the %s window to shrink" % title)
                frame = extents(window)
                app.screenshot("smallest-%s" % title.lower())
                for role, name in fixed:
                    control = app.find(name=name, role=role, within=window)
                    self.assertTrue(inside(extents(control), frame), "%s %r at %r lies outside the window at %r"
                                    % (role, name, extents(control), frame))
                # Tab walks the controls, each in view when it has the focus.
                seen = set()
                for _ in range(24):
                    app.key("Tab")
                    current = wait_for(lambda: [n for n in app.find_all(within=window) if focused(n)], timeout=5,
                                       what="the focused control")[-1]
                    seen.add((current.getRoleName(), current.name))
                    self.assertTrue(inside(extents(current), frame), "%s %r is focused off screen at %r in %r"
                                    % (current.getRoleName(), current.name, extents(current), frame))
                self.assertGreater(len(seen), 3)
                app.key("ctrl+w")
                wait_for(lambda: not [w for w in app.windows() if (w.name or "") == title and is_showing(w)],
                         what="the %s window to close" % title)


if __name__ == "__main__":
    main()
