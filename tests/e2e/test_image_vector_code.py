"""The command line resamples photos with libvips' vector code, whose compiles and frees of run-time
code go through the program's lock. Where libvips' calls do not reach the program's definitions
(liborc loaded ahead of it), the program turns the vector code off at start and converts all the same;
so it does where the system gives orc no memory to run its code in (memory-deny-write-execute with
every folder orc tries mounted noexec), where orc itself would abort."""

import mmap
import os
import shutil
import subprocess
import tempfile
import unittest

from tamble_e2e import DEFAULT_TIMEOUT, executable, main

FALLBACK = "vector paths off"
NO_CODE_MEMORY = "no memory to run orc's code in"
PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN = 65, 1

# Run inside a mount namespace of its own (and a user namespace where one can be made): remounts the given folders noexec, then starts
# the program with memory-deny-write-execute on when asked ("mdwe" first), which children keep.
# Exit status 77: the machine allows neither here.
CONFINE = r"""
set -e
mdwe=$1; shift
count=$1; shift
i=0
while [ "$i" -lt "$count" ]; do
  mount --bind "$1" "$1" 2>/dev/null || exit 77
  mount -o remount,bind,noexec,nosuid,nodev "$1" 2>/dev/null || exit 77
  shift; i=$((i + 1))
done
exec python3 -c '
import ctypes, os, sys
if sys.argv[1] == "mdwe":
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(%d, %d, 0, 0, 0) != 0:
        sys.exit(77)
os.execv(sys.argv[2], sys.argv[2:])
' "$mdwe" "$@"
""" % (PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN)


def private_mounts():
    """The unshare command that gives a mount namespace of its own, and None; or None and why none
    can be made here, as unshare said it. Containers under the usual seccomp profile, chroots and
    hardened kernels refuse new namespaces."""
    said = []
    candidates = [["unshare", "--user", "--map-root-user", "--mount"]]
    if os.geteuid() == 0:
        candidates.append(["unshare", "--mount"])
    for command in candidates:
        try:
            probe = subprocess.run(command + ["--", "true"], capture_output=True, text=True, timeout=60)
        except FileNotFoundError:
            return None, "unshare is not installed"
        if probe.returncode == 0:
            return command, None
        said.append("%s: %s" % (" ".join(command), probe.stderr.strip()))
    return None, "this machine makes no mount namespace (%s)" % "; ".join(said)


class ImageVectorCodeTest(unittest.TestCase):

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tamble-vector-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def convert(self, name, extra_env, confined=None):
        """Converts a new photo in a home and folder of its own; the run, and the files it made.
        `confined` is (memory-deny-write-execute, mount noexec): the run is then made in a user and
        mount namespace of its own (skipped with the reason where none can be made), with $XDG_RUNTIME_DIR, $HOME and $TMPDIR in the case's folder."""
        home = os.path.join(self.root, name, "home")
        folder = os.path.join(self.root, name, "photos")
        runtime = os.path.join(self.root, name, "runtime")
        scratch = os.path.join(self.root, name, "tmp")
        os.makedirs(os.path.join(home, ".config", "larkmoor"))
        os.makedirs(folder)
        os.makedirs(runtime, mode=0o700)
        os.makedirs(scratch)
        with open(os.path.join(home, ".config", "larkmoor", "tamble.conf"), "w", encoding="utf-8") as conf:
            conf.write("[General]\ntamble.onboardingCompleted=true\nlarkmoorkit.backendBaseURL=http://127.0.0.1:9\n")
        photo = os.path.join(folder, "photo.jpg")
        # Detail enough that the smaller photo is kept.
        subprocess.run(["convert", "-seed", "7", "-size", "2400x1600", "plasma:fractal", "-quality", "95", photo],
                       check=True, timeout=120)
        environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                           XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                           XDG_CACHE_HOME=os.path.join(home, ".cache"), QT_QPA_PLATFORM="offscreen", **extra_env)
        environment.pop("VIPS_NOVECTOR", None)
        command = [executable(), "convert", "--preset", "Web Image", photo]
        if confined:
            unshare, why = private_mounts()
            if not unshare:
                self.skipTest(why)
            mdwe, noexec = confined
            environment.update(XDG_RUNTIME_DIR=runtime, TMPDIR=scratch)
            folders = [os.path.join(self.root, name), "/tmp"] if noexec else []
            command = (unshare + ["--", "sh", "-c", CONFINE, "confine", "mdwe" if mdwe else "-", str(len(folders))]
                       + folders + command)
        run = subprocess.run(command, env=environment, capture_output=True, text=True, timeout=DEFAULT_TIMEOUT * 3)
        if confined and run.returncode == 77:
            self.skipTest("this machine allows no user and mount namespace, or no memory-deny-write-execute")
        made = [os.path.join(where, entry) for where, _, entries in os.walk(folder) for entry in entries
                if os.path.join(where, entry) != photo]
        return run, made

    def assert_converted(self, run, made):
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(len(made), 1, (made, run.stderr))
        size = subprocess.run(["identify", "-format", "%w %h", made[0]], capture_output=True, text=True,
                              check=True, timeout=60).stdout.split()
        width, height = int(size[0]), int(size[1])
        self.assertLess(width, 2400, "the photo was resampled")
        self.assertAlmostEqual(width / height, 1.5, delta=0.01)

    def test_vector_code_stays_on_where_the_lock_is_reached(self):
        run, made = self.convert("locked", {})
        self.assert_converted(run, made)
        self.assertNotIn(FALLBACK, run.stderr)

    def test_vector_code_is_turned_off_where_liborc_comes_first(self):
        run, made = self.convert("preloaded", {"LD_PRELOAD": "liborc-0.4.so.0"})
        self.assert_converted(run, made)
        self.assertIn(FALLBACK, run.stderr)

    def test_vector_code_is_turned_off_where_the_system_gives_orc_no_code_memory(self):
        # Memory both written and run is refused, and so is running code from every folder orc
        # would map its code from: orc cannot compile, and would abort the conversion.
        run, made = self.convert("refused", {}, confined=(True, True))
        self.assert_converted(run, made)
        self.assertIn(NO_CODE_MEMORY, run.stderr)

    def test_vector_code_stays_on_where_orc_gets_code_memory_one_way(self):
        # Either way orc tries is enough: a file mapped twice in a folder that may run code, or
        # memory both written and run.
        for what, confined in (("one file mapped twice", (True, False)),
                               ("memory both written and run", (False, True))):
            with self.subTest(what):
                run, made = self.convert(what.replace(" ", "-"), {}, confined=confined)
                self.assert_converted(run, made)
                if confined[0] and os.statvfs(self.root).f_flag & os.ST_NOEXEC:
                    continue  # this machine runs no code from its temporary folder
                if not confined[0] and not writable_executable_memory():
                    continue  # this machine refuses memory both written and run
                self.assertNotIn(FALLBACK, run.stderr)


def writable_executable_memory():
    try:
        mmap.mmap(-1, mmap.PAGESIZE, prot=mmap.PROT_READ | mmap.PROT_WRITE | mmap.PROT_EXEC).close()
        return True
    except OSError:
        return False


if __name__ == "__main__":
    main()
