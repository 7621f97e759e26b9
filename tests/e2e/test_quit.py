"""Quitting the program: from an idle window by every way a user has, and during a run."""

import os
import signal
import sqlite3
import subprocess

from tamble_e2e import SessionTestCase, alert_button, containers, main, wait_for

MAIN_TITLE = "Tamble"


class QuitTest(SessionTestCase):

    def quit_by_menu(self, app):
        app.press(app.find(name="File", role="menu item"))
        app.press(app.find(name="Quit Tamble", role="menu item"))

    def quit_by_key(self, app):
        app.focus(MAIN_TITLE)
        app.key("ctrl+q")

    def quit_by_close_button(self, app):
        # The window manager's close (its title bar button and Alt+F4 send the same request).
        app.focus(MAIN_TITLE)
        app.key("alt+F4")

    def test_quit_from_an_idle_window_ends_the_program(self):
        for how, quit in (("File > Quit", self.quit_by_menu), ("Ctrl+Q", self.quit_by_key),
                          ("close button", self.quit_by_close_button)):
            with self.subTest(how):
                app = self.start_app()
                app.window(MAIN_TITLE)
                quit(app)
                self.assertEqual(app.wait_exit(), 0, how)
                app.kill()

    def test_ctrl_q_quits_from_every_window(self):
        for title, opening, onboarded in (("Presets", "ctrl+shift+p", True), ("Settings", "ctrl+comma", True),
                                          ("Choose files to convert", "ctrl+o", True),
                                          ("Welcome to Tamble", None, False)):
            with self.subTest(title):
                app = self.start_app(onboarded=onboarded)
                if opening:
                    app.window(MAIN_TITLE)
                    app.focus(MAIN_TITLE)
                    app.key(opening)
                app.window(title)
                app.focus(title)
                app.key("ctrl+q")
                self.assertEqual(app.wait_exit(), 0, title)
                app.kill()

    def edit_a_preset_name(self, app, suffix):
        """Opens the presets window from the main window and types a suffix at the end of the first
        preset's name, left unsaved; answers the name as typed."""
        app.window(MAIN_TITLE)
        app.focus(MAIN_TITLE)
        app.key("ctrl+shift+p")
        presets = app.window("Presets")
        app.focus("Presets")
        field = app.find(name="Preset name", role="text", within=presets)
        app.press(field)
        app.key("End")
        app.type_text(suffix)
        name = wait_for(lambda: (lambda text: text if text.endswith(suffix) else None)(
            field.queryText().getText(0, -1)), what="the typed name in the field")
        app.find(name="Unsaved changes", within=presets)
        return name

    def test_ctrl_q_in_the_presets_window_asks_about_an_unsaved_edit_first(self):
        app = self.start_app()
        self.edit_a_preset_name(app, " edited")
        app.key("ctrl+q")
        keep = app.find(name="Keep Editing", role="push button")
        self.assertTrue(app.running(), "an unsaved edit is asked about before the quit")
        app.press(keep)
        app.absent(name="Keep Editing", role="push button")
        self.assertTrue(app.running(), "Keep Editing keeps the program")
        app.focus("Presets")
        app.key("ctrl+q")
        app.press(app.find(name="Discard Changes", role="push button"))
        self.assertEqual(app.wait_exit(), 0)

    def test_ctrl_q_then_save_in_the_presets_window_stores_the_edit_and_ends_the_program(self):
        # The alert's Save pressed with the pointer, or Return on it where the focus starts.
        for how in ("click", "Return"):
            with self.subTest(how):
                app = self.start_app()
                name = self.edit_a_preset_name(app, " kept")
                app.key("ctrl+q")
                save = alert_button(app, "Save")
                self.assertTrue(app.running(), "an unsaved edit is asked about before the quit")
                if how == "click":
                    app.press(save)
                else:
                    app.key("Return")
                self.assertEqual(app.wait_exit(), 0, "Save then ends the program")
                self.assertIn(name, stored_preset_names(app.home))
                app.kill()

    def test_stop_and_quit_during_a_run_ends_once_the_run_stops(self):
        folder = os.path.join(self.session.root, "run")
        os.makedirs(folder, exist_ok=True)
        video = make_long_video(folder)
        # Files opened on an empty queue are converted at once, the window kept out of sight.
        app = self.start_app(args=[video])
        # While the run goes on, the output is written to a hidden staging file.
        wait_for(lambda: any(name.startswith(".") for name in files_below(folder)), 120, "the run to start")
        # Started again without files, the program brings its window forward.
        self.assertEqual(self.session.start_app(home=app.home).wait_exit(), 0)
        app.window(MAIN_TITLE)

        self.quit_by_menu(app)
        app.find(name="A conversion is running")
        self.assertTrue(app.running(), "a quit during a run asks first")
        stop = app.find(name="Stop and Quit", role="push button")
        # The answers are buttons of an alert, not tabs of a page.
        self.assertNotIn("page tab list", containers(stop))
        self.assertTrue({"alert", "dialog"} & set(containers(stop)), containers(stop))
        app.press(stop)
        self.assertEqual(app.wait_exit(120), 0)
        # The source is untouched and no half-written output is left behind.
        self.assertEqual(files_below(folder), ["source.mp4"])

    def test_a_termination_signal_stops_the_run_and_ends_the_program(self):
        folder = os.path.join(self.session.root, "terminated")
        os.makedirs(folder, exist_ok=True)
        video = make_long_video(folder)
        app = self.start_app(args=[video])
        wait_for(lambda: any(name.startswith(".") for name in files_below(folder)), 120, "the run to start")
        # The system's request to end: nobody is asked, the run stops and the program ends cleanly.
        app.process.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait_exit(120), 0)
        self.assertEqual(files_below(folder), ["source.mp4"])


def stored_preset_names(home):
    """The names of the presets in the program's store file."""
    for folder, _, names in os.walk(os.path.join(home, ".local", "share")):
        if "tamble.sqlite" in names:
            with sqlite3.connect(os.path.join(folder, "tamble.sqlite")) as store:
                return [row[0] for row in store.execute("SELECT name FROM Preset")]
    return []


def files_below(folder):
    return sorted(name for _, _, names in os.walk(folder) for name in names)


def make_long_video(folder):
    """A video that takes far longer to convert than the test takes to quit (a run that ends while the
    quit question is open takes the question away): four minutes of 720p pictures, made cheaply as two
    seconds encoded once and repeated by copying."""
    path = os.path.join(folder, "source.mp4")
    piece = os.path.join(folder, "piece.mp4")
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25:duration=2",
                    "-c:v", "mpeg4", "-q:v", "12", "-y", piece], check=True, timeout=300)
    subprocess.run(["ffmpeg", "-v", "error", "-stream_loop", "119", "-i", piece, "-c", "copy", "-y", path],
                   check=True, timeout=300)
    os.remove(piece)
    return path


if __name__ == "__main__":
    main()
