"""A window of the program whose X window another client destroyed (a window manager that crashed and
took it along, a tool aimed at one window) comes back with what it showed: the presets window with its
unsaved edit, where Ctrl+Q then asks its question on screen and the program can be quit."""

import ctypes
import ctypes.util

import pyatspi

from tamble_e2e import SessionTestCase, main, wait_for
from test_keyboard_walk import texts

NAME_FIELD = texts("preset.editor.name")
DISCARD = texts("presets.unsaved.discard")


def destroy_from_outside(display, window_id):
    """Destroys an X window as another client would."""
    xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = xlib.XOpenDisplay(display.encode())
    if not connection:
        raise AssertionError("no connection to the X server %s" % display)
    try:
        xlib.XDestroyWindow(connection, window_id)
        xlib.XSync(connection, 0)
    finally:
        xlib.XCloseDisplay(connection)


class WindowDestroyedTest(SessionTestCase):

    def viewable(self, app, title):
        """The ids of the program's X windows of this title that the X server shows."""
        found = self.session.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.pid),
                                  "--name", "^%s$" % title]).stdout.split()
        shown = []
        for wid in found:
            info = self.session.run(["xwininfo", "-id", wid.decode()]).stdout.decode()
            if "IsViewable" in info:
                shown.append(int(wid))
        return shown

    def test_a_presets_window_destroyed_from_outside_comes_back_and_ctrl_q_asks_there(self):
        app = self.start_app()
        app.window("Tamble")
        app.focus("Tamble")
        app.key("ctrl+shift+p")
        presets = app.window("Presets")
        wait_for(lambda: app.find_all(name="Web Image", role="list item", within=presets), what="the presets")
        app.focus("Presets")
        field = app.find(role="text", within=presets, name="Preset name")
        app.click(field)
        wait_for(lambda: field.getState().contains(pyatspi.STATE_FOCUSED), 10, "the name field focused")
        app.key("End")
        app.type_text("x")
        before = wait_for(lambda: self.viewable(app, "Presets"), 10, "the presets window on screen")

        destroy_from_outside(self.session.env["DISPLAY"], before[0])
        again = wait_for(lambda: [wid for wid in self.viewable(app, "Presets") if wid not in before], 20,
                         "the presets window shown again")
        self.assertTrue(again)
        # Its edit is still there, and its question comes on screen: the program can be quit.
        app.focus("Tamble")
        app.key("ctrl+q")
        presets = app.window("Presets")
        discard = wait_for(lambda: next((node for node in app.find_all(role="push button", within=presets)
                                         if (node.name or "") in DISCARD), None), 20, "the unsaved question")
        self.assertTrue(self.viewable(app, "Presets"), "the question's window is not on screen")
        app.click(discard)
        self.assertEqual(app.wait_exit(), 0)


if __name__ == "__main__":
    main()
