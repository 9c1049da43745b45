"""Compiles each source of a compile database alone, syntax only, and each project header a check reads after a
precompiled set of headers (docs/testing.md, "What keeps the build short").

    python3 -m includes_check ROOT BUILD JOBS START
"""
import itertools
import json
import os
import shlex
import subprocess
import sys
import threading
import time
from collections import Counter, defaultdict
from concurrent.futures import ThreadPoolExecutor

from .headers import Headers, dependency_files, search_dirs
from .sets import precompile, write_set

NAME = "scripts/includes-check"


def fail(message):
    print(f"{NAME}: {message}")
    sys.exit(1)


def read_dependencies(deps_file, directory):
    """The real paths of the files a check's dependency file lists; a check whose reads cannot be seen fails,
    as a header it read would go unchecked."""
    try:
        with open(deps_file) as text:
            deps = dependency_files(text.read())
    except OSError as error:
        fail(f"cannot read the dependency file {deps_file} ({error.strerror}): what that check read is unknown")
    return sorted({os.path.realpath(os.path.join(directory, dep)) for dep in deps})


def main(argv):
    root, build = os.path.realpath(argv[1]), os.path.realpath(argv[2])
    jobs, start = int(argv[3]), int(argv[4])
    headers = Headers(root, build)

    # Each entry's command without its output: -fsyntax-only parses and checks the file, writing nothing.
    work, seen = [], set()
    with open(os.path.join(build, "compile_commands.json")) as database:
        entries = json.load(database)
    for entry in entries:
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if path in seen or not headers.project(path):
            continue
        seen.add(path)
        args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
        command, skip = [], 0
        for arg in args:
            if skip:
                skip -= 1
            elif arg == "-o":
                skip = 1
            elif arg != "-c":
                command.append(arg)
        command.insert(1, "-fsyntax-only")
        work.append((path, entry["directory"], command))
    if not work:
        fail(f"no sources in {build}/compile_commands.json")

    # What is checked: each C++ source, and each of the project's headers its leading run reaches, compiled
    # alone. A check may load first a precompiled set of headers (one parse shared by many checks) on one
    # condition: every header in the set is one the checked file's leading run reaches anyway. Once its
    # leading run is read the file has seen exactly what it would see alone; only the headers read before
    # that point see more. Each of those is checked alone too, loading only what its own leading run
    # reaches: a header that lacks an include fails its own check, whatever the files that include it load
    # first. A source that opens with a header (its own, mostly) loads only what that header reaches, and so
    # is that header's check as well.
    serial = itertools.count()
    os.makedirs(os.path.join(build, "includes-check", "deps"), exist_ok=True)

    class Unit:
        def __init__(self, name, directory, command, header=False):
            self.name, self.directory, self.command, self.header = name, directory, command, header
            self.flags = tuple(arg for arg in command[:-1] if arg != "-fsyntax-only")
            self.group = (directory, self.flags)
            self.dirs = search_dirs(self.flags)
            self.order = headers.reach(command[-1], self.dirs)
            self.first = None
            run = headers.leading_run(command[-1])
            if run:
                first = headers.resolve(run[0][0], run[0][1], command[-1], self.dirs)
                if not first.startswith("<"):
                    self.first = first
            self.shared = None
            self.deps = os.path.join(build, "includes-check", "deps", "%d.d" % next(serial))

        @property
        def allowed(self):
            return set(self.order)

    units, checked = [], set()
    for path, directory, command in work:
        unit = Unit(os.path.relpath(path, root), directory, command)
        units.append(unit)
        if not path.endswith((".cpp", ".cc", ".cxx")):
            unit.order = ()  # C sources are few, and checked as they are
        elif unit.first and unit.first not in checked:
            checked.add(unit.first)
            unit.order = headers.reach(unit.first, unit.dirs)

    # A header alone: a file that includes it and nothing else, compiled under the flags of a file that
    # reaches it.
    alone_dir = os.path.join(build, "includes-check", "alone")
    os.makedirs(alone_dir, exist_ok=True)

    def header_unit(header, like):
        wrapper = os.path.join(alone_dir, "%d.cpp" % len(units))
        with open(wrapper, "w") as out:
            out.write('#include "%s"\n' % header)
        unit = Unit(os.path.relpath(header, root), like.directory, like.command[:-1] + [wrapper], header=True)
        checked.add(header)
        units.append(unit)
        return unit

    for unit in list(units):
        for header in sorted(h for h in unit.allowed | ({unit.first} if unit.first else set()) if not h.startswith("<")):
            if header not in checked:
                header_unit(header, unit)

    # A header's weight: what parsing it costs, roughly (the project's by size, through what it reaches).
    heavy = {"<gtest/gtest.h>": 400000, "<gmock/gmock.h>": 600000, "<benchmark/benchmark.h>": 100000}

    def weight(chosen, dirs):
        closure = set(chosen)
        for header in chosen:
            if not header.startswith("<"):
                closure |= set(headers.reach(header, dirs))
        return sum(heavy.get(h, 100000 if h.startswith("<CEGUI/") else 20000) if h.startswith("<") else
                   os.path.getsize(h) for h in closure)

    # Sets to precompile, per group of checks with the same flags: what every check opening with the same
    # header may load, and the headers most checks of the group reach. Each check takes the heaviest set it
    # may load; a set fewer than two checks take is not precompiled.
    groups = defaultdict(list)
    for unit in units:
        if unit.order:
            groups[unit.group].append(unit)
    sets = {}

    def pick(members, candidates):
        for unit in members:
            allowed = unit.allowed
            fits = [c for c in candidates if c <= allowed]
            unit.shared = max(fits, key=lambda c: (weight(c, unit.dirs), sorted(c)), default=None)

    for key, members in groups.items():
        if len(members) < 2:
            continue
        candidates = set()
        by_first = defaultdict(list)
        for unit in members:
            by_first[unit.first].append(unit.allowed)
        for allowed in by_first.values():
            if len(allowed) > 1:
                candidates.add(frozenset(set.intersection(*allowed)))
        counts = Counter(h for unit in members for h in unit.order)
        for share in (0.9, 0.7, 0.5, 0.3, 0.15):
            candidates.add(frozenset(h for h, n in counts.items() if n >= share * len(members)))
        candidates = [c for c in candidates if c and weight(c, members[0].dirs) >= 50000]
        pick(members, candidates)
        used = Counter(unit.shared for unit in members if unit.shared)
        pick(members, [c for c in candidates if used[c] > 1])
        for unit in members:
            if unit.shared:
                sets.setdefault((key, unit.shared), [])
                sets[(key, unit.shared)].append(unit)

    # Each set's headers in the order the first file (by name) that takes it includes them, so that a header
    # needing an earlier one's macros is parsed as that file parses it.
    prefix_dir = os.path.join(build, "includes-check")
    set_paths = {}
    for index, (key, chosen) in enumerate(sorted(sets, key=lambda item: (item[0], sorted(item[1])))):
        path = os.path.join(prefix_dir, "set%d.h" % index)
        write_set(path, chosen, min(sets[(key, chosen)], key=lambda unit: unit.name).order)
        set_paths[(key, chosen)] = path

    failed = threading.Event()

    def run_checked(name, directory, command):
        if failed.is_set():
            return None
        result = subprocess.run(command, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0 and not failed.is_set():
            failed.set()
            return name, result.stdout
        return None

    def make_shared(item):
        ((directory, flags), chosen), path = item
        refused = precompile(flags, directory, path, len(sets[item[0]]), root)
        if refused:
            print(f"{NAME}: {refused}")
        return item[0], refused is None

    with ThreadPoolExecutor(jobs) as pool:
        built = dict(pool.map(make_shared, sorted(set_paths.items(), key=lambda item: item[1])))
    for unit in units:
        if unit.shared and not built[(unit.group, unit.shared)]:
            unit.shared = None

    # A check that loads a set writes down every file it read: each project header among them (and among
    # what a loaded set holds) was read with the set's headers already there, so it is checked alone as well.
    def check(unit):
        command = unit.command
        if unit.shared:
            command = command[:-1] + ["-include-pch", set_paths[(unit.group, unit.shared)] + ".pch",
                                      "-MD", "-MF", unit.deps, command[-1]]
        return run_checked(unit.name, unit.directory, command)

    def report(results):
        for failure in results:
            if failure:
                name, output = failure
                print(output.replace(root + os.sep, ""), end="")
                fail(f"{name} does not compile alone (unity batches and precompiled headers off)")

    # The longest files first: two cores end together rather than one waiting on the last long file.
    def check_all(batch):
        order = sorted(batch, key=lambda unit: -os.path.getsize(os.path.join(root, unit.name)))
        with ThreadPoolExecutor(jobs) as pool:
            report(pool.map(check, order))

    check_all(units)
    later = []
    for item, path in set_paths.items():
        if built[item]:
            like = next(unit for unit in units if unit.group == item[0])
            later += [(header, like) for header in read_dependencies(path + ".d", item[0][0])]
    for unit in list(units):
        if unit.shared:
            later += [(header, unit) for header in read_dependencies(unit.deps, unit.directory)]
    first_round = len(units)
    for header, like in later:
        if headers.project(header) and header.endswith((".h", ".hpp", ".inl")) and header not in checked:
            header_unit(header, like)
    check_all(units[first_round:])
    sources = sum(not unit.header for unit in units)
    print(f"{NAME}: {sources} sources and {len(units) - sources} headers compile alone "
          f"({sum(bool(unit.shared) for unit in units)} after a shared set of headers, "
          f"{sum(built.values())} sets; {len(units) - first_round} headers read only after a set), "
          f"{round(time.time() - start)} s")


if __name__ == "__main__":
    main(sys.argv)
