"""The file-manager menu in a real file manager: Nemo, with the program's plug-in loaded as Nemo loads
it, in the same session as the running program. A right-click (the context-menu key) on a JPEG shows
the helper's menu, headers and order included; a text file gets no entry; choosing a format converts
the file in the running program.

Nemo loads extensions from its system folder only. The test puts the built plug-in there inside a
private mount namespace of Nemo's own, so nothing on the machine changes; where Nemo, the plug-in or
such a namespace is not available, the test is skipped and says why."""

import json
import os
import shutil
import subprocess
import time

import tamble_e2e as e2e

NEMO_EXTENSIONS = "/usr/lib/x86_64-linux-gnu/nemo"
PLUGIN = os.environ.get("TAMBLE_NEMO_PLUGIN", "")
HELPER = os.environ.get("TAMBLE_FINDER_SYNC", "")


def namespace():
    """The command that runs a shell in a private mount namespace where it may mount (as root, or in a
    user namespace of its own), or None."""
    for command in (["unshare", "-m"], ["unshare", "-r", "-m"]):
        probe = subprocess.run(command + ["sh", "-c", "mount -t tmpfs none %s" % NEMO_EXTENSIONS],
                               capture_output=True)
        if probe.returncode == 0:
            return command
    return None


def unavailable():
    """Why the test cannot run here, or None."""
    if not shutil.which("nemo") or not os.path.isdir(NEMO_EXTENSIONS):
        return "Nemo is not installed"
    if not PLUGIN or not os.path.isfile(PLUGIN):
        return "the Nemo plug-in was not built"
    if not HELPER or not os.access(HELPER, os.X_OK):
        return "the file-manager helper was not built"
    if not namespace():
        return "no private mount namespace can be made here"
    return None


REASON = unavailable()


@e2e.unittest.skipIf(REASON, REASON)
class NemoMenu(e2e.SessionTestCase):

    def test_the_menu_of_the_clicked_files_and_a_choice_the_running_program_converts(self):
        app = self.start_app()
        app.window("Tamble")
        env = dict(app.env, TAMBLE_FINDER_SYNC=HELPER, GTK_A11Y="atspi", NO_AT_BRIDGE="0")
        # The running program publishes its presets for the helper.
        share = env["XDG_DATA_HOME"]

        def manifest():
            for entry in os.listdir(share):
                path = os.path.join(share, entry, "presets.json")
                if "tamble" in entry and os.path.isfile(path):
                    return path
            return None
        e2e.wait_for(manifest, what="the published presets")

        pictures = os.path.join(app.home, "Pictures")
        os.makedirs(os.path.join(pictures, "Folder"))
        shutil.copy(os.path.join(os.path.dirname(__file__), "..", "fixtures", "intake", "photo.jpg"),
                    os.path.join(pictures, "photo.jpg"))
        with open(os.path.join(pictures, "notes.txt"), "w") as out:
            out.write("plain text\n")

        # The plug-in in Nemo's extension folder, seen by Nemo and by the helper's install (which then
        # writes no fallback menu files) and by nothing else.
        script = ("mount -t tmpfs none {ext} && mkdir {ext}/extensions-3.0 && cp {plugin} {ext}/extensions-3.0/ && "
                  "{helper} install && exec nemo --no-desktop {folder}").format(
            ext=NEMO_EXTENSIONS, plugin=PLUGIN, helper=HELPER, folder=pictures)
        log = open(os.path.join(app.home, "nemo.log"), "wb")
        nemo = subprocess.Popen(namespace() + ["sh", "-c", script], env=env, stdout=log,
                                stderr=subprocess.STDOUT, start_new_session=True)
        self.addCleanup(log.close)
        self.addCleanup(lambda: nemo.poll() is None and os.killpg(nemo.pid, 9))

        import pyatspi

        def nemo_app():
            desktop = pyatspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                child = desktop.getChildAtIndex(index)
                try:
                    if child is not None and child.get_process_id() == nemo.pid:
                        return child
                except Exception:
                    continue
            return None
        tree = e2e.wait_for(nemo_app, what="Nemo in the accessibility tree")
        # Nemo's icon view tells its icons as not showing.
        e2e.wait_for(lambda: e2e.find_in(tree, lambda n: e2e.matches_node(n, "photo.jpg", "icon", False)),
                     what="photo.jpg in Nemo")
        time.sleep(1)

        def menu_of(*keys):
            """Selects an icon by keys (the view sorts Folder, notes.txt, photo.jpg) and opens its context
            menu; the program's submenu in it, or None."""
            self.session.key("Escape")
            self.session.key(*keys)
            time.sleep(0.5)
            self.session.key("shift+F10")
            e2e.wait_for(lambda: e2e.find_in(tree, lambda n: e2e.matches_node(n, "Properties", "menu item", True)),
                         what="the context menu")
            return e2e.find_in(tree, lambda n: e2e.matches_node(n, "Tamble", "menu", True))

        def expected(path):
            answer = subprocess.run([HELPER, "menu", "--if-enabled", "--", path], env=env, capture_output=True)
            self.assertEqual(answer.returncode, 0, answer.stderr)
            items = json.loads(answer.stdout)["items"]
            return [(item.get("title", ""), item["role"] == "separator" or item["role"] == "header")
                    for item in items]

        def drawn(menu):
            found = []
            e2e.collect(menu, lambda n: n.getRoleName() in ("menu item", "separator"), found)
            # Nemo ends every menu with an insensitive "Empty" placeholder of its own.
            found = [n for n in found if n.name != "Empty"]
            return [(n.name or "", not n.getState().contains(pyatspi.STATE_SENSITIVE)
                     or n.getRoleName() == "separator") for n in found]

        self.assertIsNone(menu_of("Home", "Right"), "a text file has no Tamble entry")
        self.session.key("Escape")

        menu = menu_of("Home", "End")
        self.assertIsNotNone(menu, "the JPEG's menu has a Tamble entry")
        menu.queryAction().doAction(0)
        png = e2e.wait_for(lambda: e2e.find_in(menu, lambda n: e2e.matches_node(n, "PNG", "menu item", True)),
                           what="the Tamble submenu")
        self.assertEqual(drawn(menu), expected(os.path.join(pictures, "photo.jpg")))

        # Choosing PNG hands the file to the running program, which converts it.
        png.queryAction().doAction(0)
        output = os.path.join(pictures, "photo.png")
        e2e.wait_for(lambda: os.path.isfile(output) and os.path.getsize(output) > 0, what="photo.png")
        app.check_running()


if __name__ == "__main__":
    e2e.main()
