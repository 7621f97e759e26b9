"""No binary of the program asks the X server to serve it alone (the GrabServer request, through libxcb
or Xlib): while such a hold lasts no other program on the desktop draws or takes input, and a program
stopped inside one (in a debugger, by a signal, waiting on a page from disk) freezes the desktop.

    no_server_grab.py BINARY...
"""

import subprocess
import sys

GRABS = {"xcb_grab_server", "xcb_grab_server_checked", "XGrabServer"}


def main(paths):
    if not paths:
        sys.exit("no binaries to look at")
    found = []
    for path in paths:
        listing = subprocess.run(["nm", "--dynamic", "--undefined-only", path], capture_output=True, text=True,
                                 check=True).stdout
        called = {line.split()[-1].split("@")[0] for line in listing.splitlines() if line.strip()}
        found += ["%s calls %s" % (path, name) for name in sorted(called & GRABS)]
    if found:
        sys.exit("\n".join(found))
    print("none of %d binaries grabs the X server" % len(paths))


if __name__ == "__main__":
    main(sys.argv[1:])
