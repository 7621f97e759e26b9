"""The program changes its environment only while it has a single thread: adding a variable may move
the table of variables that another thread is reading (a library reading its settings), which then
reads freed memory and crashes, rarely and only under load. A spy loaded into the program notes every
variable added while threads run, through a window's start, a photo's intake and conversion, and a
conversion on the command line."""

import os
import shutil
import subprocess

from tamble_e2e import DEFAULT_TIMEOUT, SessionTestCase, executable, main, wait_for
from test_main_window import put_files_on_clipboard

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")


class EnvironmentTest(SessionTestCase):

    def spied(self, log):
        return {"LD_PRELOAD": os.environ["TAMBLE_ENVIRONMENT_SPY"], "TAMBLE_ENVIRONMENT_SPY_LOG": log}

    def test_no_variable_is_added_while_threads_run(self):
        log = os.path.join(self.session.root, "environment.log")
        pictures = os.path.join(self.session.root, "Pictures")
        os.makedirs(pictures)
        photo = os.path.join(pictures, "photo.jpg")
        shutil.copy(os.path.join(FIXTURES, "intake", "photo.jpg"), photo)

        # The window: its start, a photo pasted, read, shown and converted.
        app = self.start_app(cwd=pictures, env=self.spied(log))
        app.window("Tamble")
        app.focus("Tamble")
        put_files_on_clipboard(self.session, [photo])
        app.key("ctrl+v")
        convert = wait_for(lambda: next((node for node in app.find_all(role="push button")
                                         if (node.name or "").startswith("Convert 1")), None), what="Convert")
        app.press(convert)
        wait_for(lambda: [name for name in os.listdir(pictures) if name != "photo.jpg"], what="the photo's output")
        app.focus("Tamble")
        app.key("ctrl+q")
        self.assertEqual(app.wait_exit(), 0, app.output())

        # The command line, in a home of its own.
        home = self.session.new_home()
        environment = dict(app.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                           XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                           XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_RUNTIME_DIR=os.path.join(home, ".runtime"))
        run = subprocess.run([executable(), "convert", "--preset", "PNG", photo], env=environment,
                             capture_output=True, timeout=DEFAULT_TIMEOUT * 2)
        self.assertEqual(run.returncode, 0, run.stderr)

        added = open(log).read() if os.path.exists(log) else ""
        self.assertEqual(added, "", "variables added while threads ran")


if __name__ == "__main__":
    main()
