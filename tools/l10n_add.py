#!/usr/bin/env python3
"""Adds or updates keys in the six string catalogs (resources/i18n/tamble_<lang>.ts).

Usage: tools/l10n_add.py entries.json
entries.json: {"key": {"en": "...", "tr": "...", "de": "...", "es": "...", "fr": "...", "ja": "..."}, ...}

A count text gives a list in place of each text: one form per plural category of the language, in
the order the language's rule numbers them ("en": ["%lld file", "%lld files"], "ja": ["%lld 個のファイル"];
English, German, Spanish and French take two forms, Turkish and Japanese one).

Every key needs a text in all six languages. Messages stay sorted by key, one per line, so that
concurrent additions merge cleanly. The catalogs are locked while they are rewritten.
"""
import fcntl
import json
import os
import sys
from xml.sax.saxutils import escape

LANGS = ["en", "tr", "de", "es", "fr", "ja"]
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "i18n")


def parse(path):
    import xml.etree.ElementTree as ET
    if not os.path.exists(path):
        return {}
    tree = ET.parse(path)
    out = {}
    for message in tree.getroot().iter("message"):
        key = message.get("id")
        source = message.findtext("source") or ""
        if message.get("numerus") == "yes":
            translation = [form.text or "" for form in message.find("translation").iter("numerusform")]
        else:
            translation = message.findtext("translation") or ""
        out[key] = (source, translation)
    return out


def write(path, lang, messages):
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<!DOCTYPE TS>",
             '<TS version="2.1" language="%s">' % lang, "<context>", "    <name></name>"]
    # One line per message: a line-based merge of two branches that each added keys then keeps
    # every message whole (.gitattributes merges the catalogs by union).
    for key in sorted(messages):
        source, translation = messages[key]
        numerus = isinstance(translation, list)
        if numerus:
            text = "".join("<numerusform>%s</numerusform>" % escape(form, {"\n": "&#10;"}) for form in translation)
        else:
            text = escape(translation, {"\n": "&#10;"})
        lines.append('    <message id="%s"%s><source>%s</source><translation>%s</translation></message>'
                     % (escape(key, {'"': "&quot;"}), ' numerus="yes"' if numerus else "",
                        escape(source, {"\n": "&#10;"}), text))
    lines += ["</context>", "</TS>", ""]
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    os.replace(tmp, path)


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--reformat":
        for lang in LANGS:
            path = os.path.join(ROOT, "tamble_%s.ts" % lang)
            write(path, lang, parse(path))
        return 0
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    with open(sys.argv[1], encoding="utf-8") as f:
        entries = json.load(f)
    for key, texts in entries.items():
        missing = [lang for lang in LANGS if not texts.get(lang)]
        if missing:
            print("%s: no text for %s" % (key, ", ".join(missing)))
            return 1
    with open(os.path.join(ROOT, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for lang in LANGS:
            path = os.path.join(ROOT, "tamble_%s.ts" % lang)
            messages = parse(path)
            for key, texts in entries.items():
                english = texts["en"]
                source = english[-1] if isinstance(english, list) else english
                messages[key] = (source, texts[lang])
            write(path, lang, messages)
    print("updated %d keys" % len(entries))
    return 0


if __name__ == "__main__":
    sys.exit(main())
