#!/usr/bin/env python3
"""Writes Tamble's acknowledgements: the libraries the given programs and parts load, found with ldd, each
named with its Debian package, version, licences and copyright holders as that package's copyright file
states them.

usage: acknowledgements.py OUTPUT BINARY... [LIBRARY...]
"""

import os
import re
import subprocess
import sys

# The libraries Tamble calls itself come first, in this order; everything they pull in follows by name.
FIRST = [
    ("Qt", r"^libqt6"),
    ("libvips", r"^libvips"),
    ("LibRaw", r"^libraw"),
    ("libwebp", r"^libwebp|^libsharpyuv"),
    ("libheif", r"^libheif"),
    ("libexif", r"^libexif"),
    ("Little CMS", r"^liblcms2"),
    ("FFmpeg", r"^libav(codec|format|filter|util|device)|^libsw(scale|resample)|^libpostproc"),
    ("qpdf", r"^libqpdf"),
    ("poppler", r"^libpoppler"),
    ("SQLite", r"^libsqlite3"),
    ("libzip", r"^libzip"),
]
MAX_HOLDERS = 6


def _sql_plugins():
    result = subprocess.run(["dpkg-query", "-L", "libqt6sql6-sqlite"], capture_output=True, text=True)
    return [line for line in result.stdout.splitlines() if line.endswith(".so")]


def loaded_libraries(binaries):
    # A library given by name is one a part loads when it first calls it (the parts themselves belong to
    # no package and drop out below).
    paths = {os.path.realpath(binary) for binary in binaries}
    for binary in binaries:
        result = subprocess.run(["ldd", binary], capture_output=True, text=True)
        for line in result.stdout.splitlines():
            match = re.search(r"=>\s+(/\S+)", line) or re.match(r"\s*(/\S+)\s+\(", line)
            if match:
                paths.add(os.path.realpath(match.group(1)))
    return sorted(paths)


def owning_packages(paths):
    """Maps each library path to the package that installed it (paths no package owns are left out)."""
    owners = {}
    if not paths:
        return owners
    result = subprocess.run(["dpkg-query", "-S"] + paths, capture_output=True, text=True)
    for line in result.stdout.splitlines():
        package, _, path = line.partition(": ")
        owners[path.strip()] = package.split(":")[0].split(",")[0].strip()
    # dpkg records some libraries under /lib while ldd resolves them under /usr/lib, and the other way round.
    missing = [p for p in paths if p not in owners]
    for path in missing:
        other = path[4:] if path.startswith("/usr/lib/") else "/usr" + path
        result = subprocess.run(["dpkg-query", "-S", other], capture_output=True, text=True)
        if result.returncode == 0 and result.stdout:
            owners[path] = result.stdout.split(":")[0].strip()
    return owners


def versions_of(packages):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${Version}\\n"] + sorted(packages),
                            capture_output=True, text=True)
    return dict(line.split(" ", 1) for line in result.stdout.splitlines() if " " in line)


def copyright_facts(package):
    """(upstream name, licences, holders) from the package's copyright file."""
    path = "/usr/share/doc/%s/copyright" % package
    try:
        with open(path, encoding="utf-8", errors="replace") as handle:
            text = handle.read()
    except OSError:
        return "", [], []
    upstream = ""
    match = re.search(r"^Upstream-Name:\s*(.+)$", text, re.M)
    if match:
        upstream = match.group(1).strip()
    licences = []
    holders = []
    if text.startswith("Format:"):
        for stanza in re.split(r"\n\s*\n", text):
            fields = dict()
            current = None
            for line in stanza.splitlines():
                if line[:1] in (" ", "\t"):
                    if current:
                        fields[current] += "\n" + line.strip()
                    continue
                key, _, value = line.partition(":")
                current = key.strip()
                fields[current] = value.strip()
            if "Files" not in fields:
                continue
            licence = fields.get("License", "").split("\n")[0].strip()
            if licence and licence not in licences:
                licences.append(licence)
            if fields["Files"].split()[0] == "*" and not fields["Files"].startswith("*/"):
                for holder in fields.get("Copyright", "").split("\n"):
                    holder = holder.strip()
                    if holder and holder != "." and holder not in holders:
                        holders.append(holder)
    else:
        for name in ("GPL-3", "GPL-2", "LGPL-3", "LGPL-2.1", "LGPL-2", "Apache-2.0", "BSD", "MIT", "Artistic"):
            if re.search(r"common-licenses/%s\b" % re.escape(name), text):
                licences.append(name)
        if re.search(r"Apache License", text) and "Apache-2.0" not in licences:
            licences.append("Apache-2.0")
        for line in text.splitlines():
            if re.match(r"\s*Copyright\s*(\(C\)|©)?\s*\d", line, re.I):
                holder = line.strip()
                if holder not in holders:
                    holders.append(holder)
    return upstream, licences, holders


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    output, binaries = sys.argv[1], sys.argv[2:]
    # Qt loads its SQLite driver, which brings SQLite, as a plug-in.
    binaries += _sql_plugins()
    libraries = loaded_libraries(binaries)
    owners = owning_packages(libraries)
    packages = {}
    for path in libraries:
        package = owners.get(path)
        if package:
            packages.setdefault(package, []).append(os.path.basename(path))

    def rank(package):
        for index, (_, pattern) in enumerate(FIRST):
            if any(re.search(pattern, name, re.I) for name in packages[package]):
                return (index, package)
        return (len(FIRST), package)

    lines = [
        "Tamble stands on the work of many free software projects. These are the libraries it loads,",
        "with the Debian package each comes from, its version, its licences and its copyright holders.",
        "The full licence texts are in /usr/share/common-licenses and in /usr/share/doc/<package>/copyright.",
        "",
    ]
    versions = versions_of(packages)
    for package in sorted(packages, key=rank):
        index = rank(package)[0]
        upstream, licences, holders = copyright_facts(package)
        title = FIRST[index][0] if index < len(FIRST) else (upstream or package)
        lines.append("%s (%s %s)" % (title, package, versions.get(package, "")))
        lines.append("  Libraries: %s" % ", ".join(sorted(packages[package])))
        if licences:
            lines.append("  Licences: %s" % ", ".join(licences))
        for holder in holders[:MAX_HOLDERS]:
            lines.append("  Copyright: %s" % holder)
        if len(holders) > MAX_HOLDERS:
            lines.append("  Copyright: and %d more, named in /usr/share/doc/%s/copyright"
                         % (len(holders) - MAX_HOLDERS, package))
        lines.append("")
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    temporary = output + ".part"
    with open(temporary, "w", encoding="utf-8") as handle:
        handle.write("\n".join(lines))
    os.replace(temporary, output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
