"""What a file's leading run of includes reaches, found as the compiler finds it, and what a dependency file
lists. The precompiled sets rest on these: a set may hold only headers a file reaches anyway."""
import os
import re

INCLUDE_LINE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"]+)[>"][ \t]*(//.*)?$')
PRAGMA_ONCE = re.compile(r"#[ \t]*pragma[ \t]+once")


def leading_run(lines):
    """The #include lines a file opens with (after comments and #pragma once), up to its first other line, as
    (quote, name) pairs in their order. Nothing stands between them, so no macro of the file's own changes
    what they declare."""
    run, in_comment = [], False
    for line in lines:
        text = line.strip()
        if in_comment:
            if "*/" not in text:
                continue
            in_comment, text = False, text.split("*/", 1)[1].strip()
            if not text:
                continue
        if not text or text.startswith("//") or PRAGMA_ONCE.fullmatch(text):
            continue
        if text.startswith("/*") and "*/" not in text:
            in_comment = True
            continue
        match = INCLUDE_LINE.match(text)
        if not match:
            break
        run.append((match.group(1), match.group(2)))
    return run


def search_dirs(flags):
    """The folders a compile's flags search: (quoted only, quoted and angled), each in the compiler's order."""
    quoted, angled, take = [], [], None
    for arg in flags:
        if take:
            (quoted if take == "-iquote" else angled).append(arg)
            take = None
        elif arg in ("-I", "-isystem", "-iquote"):
            take = arg
        elif arg.startswith("-iquote"):
            quoted.append(arg[7:])
        elif arg.startswith("-isystem"):
            angled.append(arg[8:])
        elif arg.startswith("-I"):
            angled.append(arg[2:])
    return tuple(quoted), tuple(angled)


def dependency_files(text):
    """The files a make dependency file lists, as the compiler wrote them: a rule's targets (up to its first
    ":" before a blank) left out, "\\ " a space of a name, "\\#" a "#", "$$" a "$", lines joined at "\\"."""
    files = []
    for rule in text.replace("\\\n", " ").splitlines():
        targets_end = re.search(r":([ \t]|$)", rule)
        if targets_end:
            rule = rule[targets_end.start(0) + 1 :]
        word, i = "", 0
        while i < len(rule):
            pair = rule[i : i + 2]
            if pair in ("\\ ", "\\#", "$$"):
                word += pair[1]
                i += 2
                continue
            if rule[i] in " \t":
                if word:
                    files.append(word)
                word = ""
            else:
                word += rule[i]
            i += 1
        if word:
            files.append(word)
    return files


class Headers:
    """The project's headers under ROOT (the build tree BUILD inside it is not the project's)."""

    def __init__(self, root, build):
        self.root, self.build = root, build
        self.runs, self.reached = {}, {}

    def project(self, path):
        return path.startswith(self.root + os.sep) and not path.startswith(self.build + os.sep)

    def leading_run(self, path):
        if path not in self.runs:
            with open(path, errors="replace") as text:
                self.runs[path] = leading_run(text)
        return self.runs[path]

    def resolve(self, quote, name, includer, dirs):
        """What an include names: one of the project's headers by its real path (followed further), or any
        other header by its spelling, "<name>" (a standard, system or generated one; not followed). The
        first folder that holds the name decides, as for the compiler."""
        quoted, angled = dirs
        places = ((os.path.dirname(includer),) + quoted if quote == '"' else ()) + angled
        for place in places:
            candidate = os.path.join(place, name)
            if os.path.isfile(candidate):
                real = os.path.realpath(candidate)
                if self.project(real):
                    return real
                break
        return "<%s>" % name

    def reach(self, path, dirs):
        """Every header a file's leading run includes, through the leading runs of the project's headers it
        reaches, in the order the compiler first enters them: an under-count of what the file has seen once
        its leading run is read, never an over-count."""
        key = (path, dirs)
        if key not in self.reached:
            self.reached[key] = ()  # a ring of includes ends here
            found = {}
            for quote, name in self.leading_run(path):
                header = self.resolve(quote, name, path, dirs)
                found.setdefault(header, None)
                if not header.startswith("<"):
                    for inner in self.reach(header, dirs):
                        found.setdefault(inner, None)
            self.reached[key] = tuple(found)
        return self.reached[key]


def in_include_order(headers, order):
    """HEADERS (a set) in the order ORDER (a file's reach) meets them: a header that needs an earlier one's
    macros is parsed after it, as the file parses it."""
    position = {header: index for index, header in enumerate(order)}
    return sorted(headers, key=lambda header: (position.get(header, len(position)), header))
