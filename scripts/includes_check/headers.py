"""What a file's leading run of includes reaches, found as the compiler finds it, and what a dependency file
lists. The precompiled sets rest on these: a set may hold only headers a file reaches anyway."""
import os
import re
import subprocess

INCLUDE_LINE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"]+)[>"][ \t]*(//.*)?$')
PRAGMA_ONCE = re.compile(r"#[ \t]*pragma[ \t]+once")
GUARD_OPEN = re.compile(r"#[ \t]*ifndef[ \t]+(\w+)")
SYSTEM_HEADER = re.compile(r"#[ \t]*pragma[ \t]+GCC[ \t]+system_header")


def code_lines(lines):
    """Each line's text past the comments it opens with (a // line, a /* */ block), blank lines left out."""
    in_comment = False
    for line in lines:
        text = line.strip()
        if in_comment:
            if "*/" not in text:
                continue
            in_comment, text = False, text.split("*/", 1)[1].strip()
        if text.startswith("/*"):
            if "*/" not in text:
                in_comment = True
                continue
            text = text.split("*/", 1)[1].strip()
        if text and not text.startswith("//"):
            yield text


def leading_run(lines, guarded=False):
    """The #include lines a file opens with (after comments and #pragma once), up to its first other line, as
    (quote, name) pairs in their order. Nothing stands between them, so no macro of the file's own changes
    what they declare. GUARDED (a library's header, which opens with an include guard): the guard's #ifndef
    and the #define of its name right after it, and "#pragma GCC system_header", are read past too. What
    the guard holds is read whenever the header is entered for the first time, and a header entered again
    has been read before."""
    run = []
    guard, past_guard = None, not guarded  # the guard's name while its #define is awaited
    for text in code_lines(lines):
        if PRAGMA_ONCE.fullmatch(text):
            continue
        if guarded and not run:
            if guard is not None:
                if not re.fullmatch(r"#[ \t]*define[ \t]+%s([ \t].*)?" % guard, text):
                    break
                guard, past_guard = None, True
                continue
            if not past_guard and GUARD_OPEN.fullmatch(text):
                guard = GUARD_OPEN.fullmatch(text).group(1)
                continue
            if SYSTEM_HEADER.fullmatch(text):
                continue
        match = INCLUDE_LINE.match(text)
        if not match:
            break
        run.append((match.group(1), match.group(2)))
    return run


def opens_guarded(lines):
    """Whether a header's first directive is #pragma once or an include guard (#ifndef NAME, #define NAME)."""
    guard = None
    for text in code_lines(lines):
        if guard:
            return bool(re.fullmatch(r"#[ \t]*define[ \t]+%s([ \t].*)?" % guard, text))
        if PRAGMA_ONCE.fullmatch(text):
            return True
        match = GUARD_OPEN.fullmatch(text)
        if not match:
            return False
        guard = match.group(1)
    return False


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
    """The project's headers under ROOT (the build tree BUILD inside it is not the project's), and the
    libraries' headers, found also in the compiler's own folders SYSTEM (searched after the flags' folders)."""

    def __init__(self, root, build, system=()):
        self.root, self.build, self.system = root, build, tuple(system)
        self.runs, self.reached, self.library, self.guards, self.named = {}, {}, {}, {}, set()

    def project(self, path):
        return path.startswith(self.root + os.sep) and not path.startswith(self.build + os.sep)

    def leading_run(self, path, guarded=False):
        if (path, guarded) not in self.runs:
            try:
                with open(path, errors="replace") as text:
                    self.runs[(path, guarded)] = leading_run(text, guarded)
            except OSError:
                self.runs[(path, guarded)] = []
        return self.runs[(path, guarded)]

    def resolve(self, quote, name, includer, dirs):
        """What an include names: one of the project's headers by its real path, or any other header by a
        spelling, "<name>" (a standard, system or generated one). The first folder that holds the name
        decides, as for the compiler. A library's header found is followed further (path_of), spelled by a
        name angle brackets find it by."""
        quoted, angled = dirs
        angled = angled + self.system
        places = ((os.path.dirname(includer),) + quoted if quote == '"' else ()) + angled
        for place in places:
            candidate = os.path.join(place, name)
            if os.path.isfile(candidate):
                real = os.path.realpath(candidate)
                if self.project(real):
                    return real
                # A header beside its includer that angle brackets would not find by any name is named by its
                # path, so that no other file's name stands for it in a set.
                spelled = self.angled_name(real, angled) or "<%s>" % real
                self.library[(spelled, dirs)] = real
                return spelled
        return "<%s>" % name

    def angled_name(self, real, angled):
        """"<name>" that angle brackets find the file REAL by in the folders ANGLED, or None."""
        for place in angled:
            name = os.path.relpath(real, os.path.realpath(place))
            if name.startswith(".."):
                continue
            for first in angled:
                candidate = os.path.join(first, name)
                if os.path.isfile(candidate):
                    return "<%s>" % name if os.path.realpath(candidate) == real else None
        return None

    def settable(self, header, dirs):
        """Whether a set may hold the header: the project's, or a library's that a project file names and that
        opens with an include guard or #pragma once (a header not found is named as its includer spells it).
        A library's inner headers (included only through another of its own, some without a guard, some
        refusing to be included directly) are still part of what a file reaches."""
        file = self.path_of(header, dirs)
        if file is not None and self.project(file):
            return True
        if header not in self.named:
            return False
        if file is None:
            return True
        if file not in self.guards:
            with open(file, errors="replace") as text:
                self.guards[file] = opens_guarded(text)
        return self.guards[file]

    def path_of(self, header, dirs):
        """The file a header resolved to: a project header's own path, a library's found one, or None."""
        return self.library.get((header, dirs)) if header.startswith("<") else header

    def reach(self, path, dirs):
        """Every header a file's leading run includes, through the leading runs of the headers it reaches (a
        library's read past its include guard), in the order the compiler first enters them: an
        under-count of what the file has seen once its leading run is read, never an over-count."""
        key = (path, dirs)
        if key not in self.reached:
            self.reached[key] = ()  # a ring of includes ends here
            file = self.path_of(path, dirs)
            found = {}
            for quote, name in self.leading_run(file, path.startswith("<")) if file else ():
                header = self.resolve(quote, name, file, dirs)
                if not path.startswith("<"):
                    self.named.add(header)
                found.setdefault(header, None)
                for inner in self.reach(header, dirs):
                    found.setdefault(inner, None)
            self.reached[key] = tuple(found)
        return self.reached[key]

    def size(self, header, dirs):
        """What parsing a header alone costs, roughly: its file's size (an unknown one's, a small header's)."""
        file = self.path_of(header, dirs)
        return os.path.getsize(file) if file else 20000


def system_dirs(compiler):
    """The folders COMPILER searches for angle brackets after those its flags name, in its order."""
    result = subprocess.run([compiler, "-E", "-x", "c++", "-v", os.devnull, "-o", os.devnull],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = result.stdout.splitlines()
    try:
        start = lines.index("#include <...> search starts here:") + 1
        end = lines.index("End of search list.", start)
    except ValueError:
        return ()
    return tuple(os.path.realpath(line.split(" (framework directory)")[0].strip()) for line in lines[start:end])


def in_include_order(headers, order):
    """HEADERS (a set) in the order ORDER (a file's reach) meets them: a header that needs an earlier one's
    macros is parsed after it, as the file parses it."""
    position = {header: index for index, header in enumerate(order)}
    return sorted(headers, key=lambda header: (position.get(header, len(position)), header))
