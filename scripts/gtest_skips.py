#!/usr/bin/env python3
"""Holds a GoogleTest binary's skipped tests against the list of skips a run may have.

    python3 scripts/gtest_skips.py [--sanitizers] ALLOWED REPORT

REPORT is the binary's XML report (--gtest_output=xml:REPORT). ALLOWED lists the skips a run may have, written
as the head of tests/allowed-skips.txt says (which skip an entry allows stands there too); --sanitizers says this
tree is built with a sanitizer.

Prints nothing when no test skipped. Otherwise prints one line, the skipped tests by name (those outside the list
first), then, for each skip outside the list, a line with its message and where it was raised. Exits 0 when every
skip is listed, 1 when one is not or the report holds no test that ran, 2 when the report or the list cannot be
read.
"""
import fnmatch
import sys
import xml.etree.ElementTree as ElementTree


TREES = ("any", "sanitizers")


class Unreadable(Exception):
    pass


def read_allowed(path):
    """The entries of an allowed-skips file: (name pattern, message pattern, trees, reason) each."""
    entries = []
    try:
        with open(path, encoding="utf-8") as text:
            lines = text.read().splitlines()
    except OSError as error:
        raise Unreadable("cannot read the allowed skips %s: %s" % (path, error.strerror))
    for number, line in enumerate(lines, 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        fields = [field.strip() for field in line.split(" | ")]
        if len(fields) != 4 or not all(fields) or fields[2] not in TREES:
            raise Unreadable("%s:%d: not TEST | MESSAGE | any or sanitizers | REASON: %s" % (path, number, line))
        entries.append(tuple(fields))
    return entries


def read_report(path):
    """(tests that ran, skips) of a GoogleTest XML report; a skip is (full name, message, place)."""
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError) as error:
        raise Unreadable("cannot read the test report %s: %s" % (path, error))
    ran = 0
    skips = []
    for case in root.iter("testcase"):
        if case.get("status") != "run":
            continue
        ran += 1
        if case.get("result") != "skipped":
            continue
        name = "%s.%s" % (case.get("classname"), case.get("name"))
        # The skip's text is "FILE:LINE" and the message on the lines after it.
        skipped = case.find("skipped")
        text = skipped.text if skipped is not None and skipped.text else ""
        place, _, message = text.partition("\n")
        skips.append((name, " ".join(message.split()), place))
    return ran, skips


def allows(entries, name, message):
    return any(fnmatch.fnmatchcase(name, test) and fnmatch.fnmatchcase(message, said) for test, said, _, _ in entries)


def check(allowed_path, report_path, sanitizers, out):
    """Writes the summary to `out`; the exit status."""
    try:
        entries = [entry for entry in read_allowed(allowed_path) if entry[2] == "any" or sanitizers]
        ran, skips = read_report(report_path)
    except Unreadable as error:
        out.write("%s\n" % error)
        return 2
    if ran == 0:
        out.write("ran no test\n")
        return 1
    unlisted = [skip for skip in skips if not allows(entries, skip[0], skip[1])]
    listed = [skip for skip in skips if skip not in unlisted]
    parts = []
    if unlisted:
        parts.append("%d skipped, not listed: %s" % (len(unlisted), ", ".join(skip[0] for skip in unlisted)))
    if listed:
        parts.append("%d skipped as listed: %s" % (len(listed), ", ".join(skip[0] for skip in listed)))
    if parts:
        out.write("%s\n" % "; ".join(parts))
    for name, message, place in unlisted:
        out.write("  %s skipped: %s (%s)\n" % (name, message or "no message", place or "no place"))
    return 1 if unlisted else 0


if __name__ == "__main__":
    arguments = sys.argv[1:]
    sanitizers = arguments[:1] == ["--sanitizers"]
    if sanitizers:
        arguments = arguments[1:]
    if len(arguments) != 2:
        sys.stderr.write("usage: gtest_skips.py [--sanitizers] ALLOWED REPORT\n")
        sys.exit(2)
    sys.exit(check(arguments[0], arguments[1], sanitizers, sys.stdout))
