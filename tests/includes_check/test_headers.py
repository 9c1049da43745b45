"""The parts of the includes check: a file's leading run of includes, where an include resolves, what a header
reaches and in which order, and what a dependency file lists."""
import os
import tempfile
import unittest

from includes_check.headers import Headers, dependency_files, in_include_order, leading_run, search_dirs


class LeadingRun(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("comments, pragma once and blank lines before and between",
             "// a file\n#pragma once\n\n/* note\n   more */\n#include <a.h>\n  # include \"b.h\"  // why\n",
             [("<", "a.h"), ('"', "b.h")]),
            ("ends at the first other line, whatever follows",
             "#include <a.h>\n#define WANT_B 1\n#include \"b.h\"\n", [("<", "a.h")]),
            ("an include after a comment closes on its line", "/* a\n*/ #include <a.h>\nint x;\n", [("<", "a.h")]),
            ("a header named by a macro ends the run", "#include <a.h>\n#include HEADER\n#include <b.h>\n",
             [("<", "a.h")]),
            ("a file that opens with code has none", "int x;\n#include <a.h>\n", []),
        ]
        for name, text, run in cases:
            with self.subTest(name):
                self.assertEqual(leading_run(text.splitlines(True)), run)


class SearchDirs(unittest.TestCase):
    def test_every_spelling_in_order(self):
        flags = ["clang++", "-I", "/a", "-I/b", "-isystem", "/c", "-isystem/d", "-iquote", "/q", "-iquote/r", "-DX"]
        self.assertEqual(search_dirs(flags), (("/q", "/r"), ("/a", "/b", "/c", "/d")))


class Tree(unittest.TestCase):
    """A checkout under a path with a space, its build tree inside it, and a folder outside it."""

    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.addCleanup(self.temp.cleanup)
        base = os.path.realpath(self.temp.name)
        self.root = os.path.join(base, "My Games", "client")
        self.build = os.path.join(self.root, "build")
        self.outside = os.path.join(base, "usr")
        self.headers = Headers(self.root, self.build)

    def write(self, path, text=""):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as out:
            out.write(text)
        return path

    def src(self, name, text=""):
        return self.write(os.path.join(self.root, "src", name), text)


class Resolve(Tree):
    def test_cases(self):
        includer = self.src("game/Game.cpp")
        beside = self.src("game/Beside.h")
        self.src("Beside.h")
        in_src = self.src("foundation/Clock.h")
        quoted_only = self.write(os.path.join(self.root, "quoted", "Q.h"))
        self.write(os.path.join(self.outside, "foundation", "Shadow.h"))
        self.src("foundation/Shadow.h")
        self.write(os.path.join(self.build, "generated", "Made.h"))
        os.symlink(os.path.join(self.root, "src", "foundation"), os.path.join(self.root, "linked"))
        src = os.path.join(self.root, "src")
        dirs = ((os.path.join(self.root, "quoted"),),
                (os.path.join(self.build, "generated"), self.outside, src, self.root))
        cases = [
            ("quotes look beside the includer first", '"', "Beside.h", beside),
            ("angle brackets do not look beside it", "<", "Beside.h", os.path.join(src, "Beside.h")),
            ("through the include folders", "<", "foundation/Clock.h", in_src),
            ("-iquote folders serve quotes", '"', "Q.h", quoted_only),
            ("-iquote folders do not serve angle brackets", "<", "Q.h", "<Q.h>"),
            ("the first folder that holds the name decides, outside the project", "<", "foundation/Shadow.h",
             "<foundation/Shadow.h>"),
            ("a generated header of the build tree is not the project's", '"', "Made.h", "<Made.h>"),
            ("a path through a link is the real one", "<", "linked/Clock.h", in_src),
            ("found nowhere", "<", "vector", "<vector>"),
        ]
        for name, quote, header, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.headers.resolve(quote, header, includer, dirs), expected)


class Reach(Tree):
    def test_through_the_leading_runs_in_include_order(self):
        dirs = ((), (os.path.join(self.root, "src"),))
        config = self.src("a/Config.h", "#pragma once\n#include <cstdint>\n#define CONFIG_WIDE 1\n#include <late.h>\n")
        uses = self.src("a/Uses.h", "#pragma once\n#include <vector>\n")
        ring = self.src("a/Ring.h", '#include "a/Top.h"\n')
        top = self.src("a/Top.h", '#include "a/Config.h"\n#include "a/Uses.h"\n#include <map>\n#include "a/Ring.h"\n'
                                  "int x;\n#include <after.h>\n")
        file = self.src("a/File.cpp", '#include "a/Top.h"\n#include <cstdint>\n#include <zlib.h>\n')
        self.assertEqual(self.headers.reach(file, dirs),
                         (top, config, "<cstdint>", uses, "<vector>", "<map>", ring, "<zlib.h>"))
        # A set of what the file reaches is written as the file includes it: Uses.h after the Config.h whose
        # macros it may need, whatever their names sort as.
        chosen = {uses, config, "<map>", "<cstdint>"}
        self.assertEqual(in_include_order(chosen, self.headers.reach(file, dirs)), [config, "<cstdint>", uses, "<map>"])


class DependencyFiles(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("paths with spaces as the compiler escapes them",
             "obj/a.o: /My\\ Games/src/a.cpp /usr/include/stdio.h \\\n  /My\\ Games/src/game/Host\\ Functions.h\n",
             ["/My Games/src/a.cpp", "/usr/include/stdio.h", "/My Games/src/game/Host Functions.h"]),
            ("a target with a space, hashes and dollars",
             "My Games/a.o: a.cpp \\#odd.h price$$.h\n", ["a.cpp", "#odd.h", "price$.h"]),
            ("phony rules of the headers add nothing",
             "a.o: a.cpp \\\n b\\ c.h\nb\\ c.h:\n", ["a.cpp", "b c.h"]),
        ]
        for name, text, files in cases:
            with self.subTest(name):
                self.assertEqual(dependency_files(text), files)


if __name__ == "__main__":
    unittest.main()
