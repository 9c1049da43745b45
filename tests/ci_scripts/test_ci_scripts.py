"""The CI scripts fail when they would otherwise pass having checked nothing.

Each script runs from a copy of it in a temporary tree, as scripts/test runs it: test-binaries on a GoogleTest
binary that skips (SKIPPING_TESTS, built beside these tests), ctest-select on a small CTest tree, format-check in
a copy outside git, suppressions-check on a small binary of clang's AddressSanitizer, tidy on two unity batches.
"""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))


def run(command, cwd, **variables):
    env = dict(os.environ, **variables)
    # No checkout above the temporary folder may answer for the trees in it.
    env["GIT_CEILING_DIRECTORIES"] = tempfile.gettempdir()
    done = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout


def copy_into(root, *paths):
    for path in paths:
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        shutil.copy2(os.path.join(SOURCE, path), os.path.join(root, path))


class TestBinariesSkips(unittest.TestCase):
    """A skip is a pass only when the list names the test and the message its skip gives."""

    def test_a_skip_outside_the_list_fails_the_binary(self):
        binary = os.environ.get("SKIPPING_TESTS")
        self.assertTrue(binary and os.path.isfile(binary), "SKIPPING_TESTS names the skipping GoogleTest binary")
        name = os.path.basename(binary)
        with tempfile.TemporaryDirectory() as temp:
            root = os.path.join(temp, "checkout")
            copy_into(root, "scripts/test-binaries", "scripts/gtest_skips.py")
            os.makedirs(os.path.join(root, "tests"))
            with open(os.path.join(root, "tests", "allowed-skips.txt"), "w") as out:
                out.write("# the one skip this run may have\n")
                out.write("Skipping.SkipsOnThisPlatform | a platform's reason | any | the test's own\n")
            os.makedirs(os.path.join(root, "build"))
            with open(os.path.join(root, "build", "test-binaries.txt"), "w") as out:
                out.write(binary + "\n")
            cases = [
                # (variables, passes, in its output)
                ({}, True, ["%s passed in" % name, "(1 skipped as listed: Skipping.SkipsOnThisPlatform)",
                            "every binary passed whole"]),
                ({"SKIPPING_TESTS": "unlisted"}, False,
                 ["%s FAILED (exit 0)" % name, "1 skipped, not listed: Skipping.RunsUnlessAsked",
                  "Skipping.RunsUnlessAsked skipped: not on this machine (", "SkippingTests.cpp:"]),
                ({"SKIPPING_TESTS": "another reason"}, False,
                 ["1 skipped, not listed: Skipping.SkipsOnThisPlatform",
                  "Skipping.SkipsOnThisPlatform skipped: a reason the list does not give"]),
                ({"GTEST_FILTER": "NoSuchSuite.*"}, False, ["%s FAILED (exit 0)" % name, "(ran no test)"]),
                # Every test it selects is disabled: listed in the report, run by none.
                ({"GTEST_FILTER": "Skipping.DISABLED_*"}, False, ["%s FAILED (exit 0)" % name, "(ran no test)"]),
            ]
            for variables, passes, expected in cases:
                with self.subTest(variables=variables):
                    status, output = run(["bash", "scripts/test-binaries", "--shuffle", "3", "build"], root,
                                         **variables)
                    self.assertEqual(status == 0, passes, output)
                    for text in expected:
                        self.assertIn(text, output)

            # A run of some of the binaries keeps the other binaries' reports, and one that matches none fails.
            kept = os.path.join(root, "build", "test-logs", "other_tests.xml")
            with open(kept, "w") as out:
                out.write("<testsuites/>\n")
            status, output = run(["bash", "scripts/test-binaries", "--binaries", "^%s$" % name, "build"], root)
            self.assertEqual(status, 0, output)
            self.assertTrue(os.path.isfile(kept), "a run of some binaries keeps the others' reports")
            for option in (["--binaries", "^other_tests$"], ["--except", "^%s$" % name]):
                status, output = run(["bash", "scripts/test-binaries", *option, "build"], root)
                self.assertNotEqual(status, 0, output)
                self.assertIn("no binary of build/test-binaries.txt matches", output)
            status, output = run(["bash", "scripts/test-binaries", "build"], root)
            self.assertFalse(os.path.exists(kept), "a run of every binary starts its reports afresh")

            # A skip allowed in the sanitizer trees only: refused in a tree built without them.
            with open(os.path.join(root, "tests", "allowed-skips.txt"), "w") as out:
                out.write("Skipping.SkipsOnThisPlatform | a platform's * | sanitizers | their runtime's own\n")
            status, output = run(["bash", "scripts/test-binaries", "build"], root)
            self.assertNotEqual(status, 0, output)
            self.assertIn("1 skipped, not listed: Skipping.SkipsOnThisPlatform", output)
            with open(os.path.join(root, "build", "CMakeCache.txt"), "w") as out:
                out.write("CLIENT_SANITIZE:BOOL=ON\n")
            status, output = run(["bash", "scripts/test-binaries", "build"], root)
            self.assertEqual(status, 0, output)
            self.assertIn("(1 skipped as listed: Skipping.SkipsOnThisPlatform)", output)

            # A list the check cannot read fails the run rather than allowing every skip or none silently.
            with open(os.path.join(root, "tests", "allowed-skips.txt"), "w") as out:
                out.write("Skipping.SkipsOnThisPlatform | a platform's reason | the test's own\n")
            status, output = run(["bash", "scripts/test-binaries", "build"], root)
            self.assertNotEqual(status, 0, output)
            self.assertIn("not TEST | MESSAGE | any or sanitizers | REASON", output)


class CtestSelect(unittest.TestCase):
    """Every pattern of the list selects a test, or nothing runs."""

    def test_a_pattern_that_selects_nothing_fails_before_anything_runs(self):
        with tempfile.TemporaryDirectory() as temp:
            root = os.path.join(temp, "checkout")
            copy_into(root, "scripts/ctest-select")
            project = os.path.join(root, "project")
            os.makedirs(project)
            marker = os.path.join(temp, "ran")
            with open(os.path.join(project, "CMakeLists.txt"), "w") as out:
                out.write("cmake_minimum_required(VERSION 3.20)\nproject(selection NONE)\nenable_testing()\n")
                for test in ("Queue.Pushes", "Queue.Pops", "Pool.Stress"):
                    out.write('add_test(NAME %s COMMAND "${CMAKE_COMMAND}" -E touch "%s.%s")\n' % (test, marker, test))
            status, output = run(["cmake", "-S", project, "-B", os.path.join(root, "build")], root)
            self.assertEqual(status, 0, output)

            def select(patterns, *arguments):
                with open(os.path.join(root, "list.txt"), "w") as out:
                    out.write("# the threaded suites\n\n" + "".join(p + "\n" for p in patterns))
                for test in os.listdir(temp):
                    if test.startswith("ran."):
                        os.remove(os.path.join(temp, test))
                status, output = run(["bash", "scripts/ctest-select", *arguments, "list.txt", "build"], root)
                ran = sorted(test[len("ran."):] for test in os.listdir(temp) if test.startswith("ran."))
                return status, output, ran

            status, output, ran = select([r"^Queue\.", r"^Pool\.Stress$"])
            self.assertEqual(status, 0, output)
            self.assertEqual(ran, ["Pool.Stress", "Queue.Pops", "Queue.Pushes"])

            # A suite renamed: its pattern selects nothing, and nothing runs.
            status, output, ran = select([r"^Queue\.", r"^LockedQueue\.", r"^Pool\.Stress$"])
            self.assertNotEqual(status, 0, output)
            self.assertIn("1 of the 3 patterns of list.txt select no test of build:\n  ^LockedQueue\\.\n", output)
            self.assertEqual(ran, [])

            # The dry run counts each pattern alone and runs nothing.
            status, output, ran = select([r"^Queue\.", r"^Pool\."], "--dry-run")
            self.assertEqual(status, 0, output)
            self.assertIn("    2  ^Queue\\.\n", output)
            self.assertIn("    1  ^Pool\\.\n", output)
            self.assertEqual(ran, [])

            status, output, ran = select([r"^Queue\.Pops$", r"^Gone$"], "--dry-run")
            self.assertNotEqual(status, 0, output)
            self.assertIn("    0  ^Gone$\n", output)

            # A list of comments only selects nothing either.
            status, output, ran = select([])
            self.assertNotEqual(status, 0, output)
            self.assertIn("holds no pattern", output)


class SuppressionsCheck(unittest.TestCase):
    """A suppression that cannot match fails the check: no symbolizer, or a name nothing carries."""

    def test_a_suppression_that_cannot_match_fails(self):
        with tempfile.TemporaryDirectory() as temp:
            root = os.path.join(temp, "checkout")
            copy_into(root, "scripts/suppressions-check")
            build = os.path.join(root, "build")
            os.makedirs(build)
            # A binary of clang's AddressSanitizer, whose leak check names its frames through llvm-symbolizer.
            source = os.path.join(temp, "leaky.cpp")
            with open(source, "w") as out:
                out.write("#include <cstdlib>\n__attribute__((noinline)) void* LeakyAllocation() { return malloc(7); }\n"
                          "void* volatile kept;\nint main() { kept = LeakyAllocation(); }\n")
            binary = os.path.join(build, "leaky_tests")
            status, output = run(["clang++", "-fsanitize=address", "-gline-tables-only", "-O1", source, "-o", binary],
                                 root)
            self.assertEqual(status, 0, output)
            with open(os.path.join(build, "test-binaries.txt"), "w") as out:
                out.write(binary + "\n")
            cases = [
                # (suppressions, variables, passes, in its output)
                (["leak:LeakyAllocation", "leak:^malloc$", "called_from_lib:libc.so"], {}, True,
                 ["3 suppressions, each can match in build (symbolizer: "]),
                (["leak:LeakyAllocation"], {"ASAN_SYMBOLIZER_PATH": os.path.join(temp, "no", "llvm-symbolizer")},
                 False, ["supp.txt:2: leak:LeakyAllocation cannot match: %s is not an executable file"
                         % os.path.join(temp, "no", "llvm-symbolizer")]),
                # The names the library needs none.
                (["called_from_lib:libc.so"], {"ASAN_SYMBOLIZER_PATH": os.path.join(temp, "no", "llvm-symbolizer")},
                 True, ["symbolizer: not needed"]),
                (["leak:LeakyAllocation", "leak:evhttp_request_new", "leak:^LeakyAllocation$"], {}, False,
                 ["supp.txt:3: leak:evhttp_request_new names no function of the test binaries of build",
                  "supp.txt:4: leak:^LeakyAllocation$ names no function",
                  "2 of the 3 suppressions of supp.txt cannot match"]),
                (["called_from_lib:libno_such_library.so"], {}, False,
                 ["supp.txt:2: called_from_lib:libno_such_library.so names no shared library on this machine"]),
                (["leak"], {}, False, ["supp.txt:2: not KIND:PATTERN: leak"]),
                ([], {}, False, ["supp.txt holds no suppression"]),
            ]
            for lines, variables, passes, expected in cases:
                with self.subTest(lines=lines, variables=variables):
                    with open(os.path.join(root, "supp.txt"), "w") as out:
                        out.write("# what is suppressed and why\n" + "".join(line + "\n" for line in lines))
                    status, output = run(["python3", "scripts/suppressions-check", "supp.txt", "build"], root,
                                         **variables)
                    self.assertEqual(status == 0, passes, output)
                    for text in expected:
                        self.assertIn(text, output)


class TidyAnalyzer(unittest.TestCase):
    """With --analyzer the analyzer checks the sources a unity batch includes, and a header's finding is told once."""

    def test_a_null_dereference_in_a_batched_source_or_header_fails(self):
        with tempfile.TemporaryDirectory() as temp:
            root = os.path.join(temp, "checkout")
            copy_into(root, "scripts/tidy", ".clang-tidy")
            foundation = os.path.join(root, "src", "foundation")
            os.makedirs(foundation)
            dereference = "    int* p = nullptr;\n    if (k > 2)\n        p = &k;\n    return *p;\n"
            with open(os.path.join(foundation, "Probe.h"), "w") as out:
                out.write("#pragma once\ninline int ProbeHeader(int k) {\n" + dereference + "}\n")
            with open(os.path.join(foundation, "Clocked.cpp"), "w") as out:
                out.write('#include "Probe.h"\nint Reading(int k) {\n' + dereference + "}\n")
            with open(os.path.join(foundation, "Other.cpp"), "w") as out:
                out.write('#include "Probe.h"\nint Other(int k) {\n    return k + 1;\n}\n')
            # Two batches as CMake's unity build writes them, each including one source by its full path.
            unity = os.path.join(root, "build", "src", "foundation", "CMakeFiles", "foundation.dir", "Unity")
            os.makedirs(unity)
            entries = []
            for n, source in enumerate(("Clocked.cpp", "Other.cpp")):
                batch = os.path.join(unity, "unity_%d_cxx.cxx" % n)
                with open(batch, "w") as out:
                    out.write('/* generated */\n#include "%s"\n' % os.path.join(foundation, source))
                entries.append({"directory": os.path.join(root, "build"), "file": batch,
                                "command": "clang++ -std=c++17 -o batch%d.o -c %s" % (n, batch)})
            with open(os.path.join(root, "build", "compile_commands.json"), "w") as out:
                json.dump(entries, out)

            status, output = run(["bash", "scripts/tidy", "--analyzer", "build"], root)
            self.assertNotEqual(status, 0, output)
            errors = sorted(line for line in output.splitlines() if ": error: " in line)
            self.assertEqual(errors, [
                "src/foundation/%s:6:12: error: Dereference of null pointer (loaded from variable 'p') "
                "[clang-analyzer-core.NullDereference,-warnings-as-errors]" % name
                for name in ("Clocked.cpp", "Probe.h")], output)
            self.assertIn("scripts/tidy: 2 sources and 0 script bindings' glue headers, 2 findings "
                          "(2 clang-analyzer-core.NullDereference)", output)


class FormatCheckSource(unittest.TestCase):
    """The files come from git: without a checkout of its own the check fails instead of finding no file."""

    def test_outside_a_checkout_of_its_own_it_fails(self):
        with tempfile.TemporaryDirectory() as temp:
            outer = os.path.join(temp, "outer")
            root = os.path.join(outer, "copy")
            copy_into(root, "scripts/format-check", ".clang-format")
            os.makedirs(os.path.join(root, "src"))
            with open(os.path.join(root, "src", "Formatted.cpp"), "w") as out:
                out.write("int Formatted() {\n    return 1;\n}\n")
            check = ["bash", "scripts/format-check"]

            # A copy, no git at all.
            status, output = run(check, root)
            self.assertNotEqual(status, 0, output)
            self.assertIn("is not the top of a git checkout", output)

            # A copy inside another project's checkout, where git lists none of its files.
            status, output = run(["git", "init", "-q", outer], temp)
            self.assertEqual(status, 0, output)
            status, output = run(check, root)
            self.assertNotEqual(status, 0, output)
            self.assertIn("is not the top of a git checkout", output)

            # A checkout of its own: its one file is checked.
            shutil.rmtree(os.path.join(outer, ".git"))
            for command in (["git", "init", "-q", "."], ["git", "add", "."]):
                status, output = run(command, root)
                self.assertEqual(status, 0, output)
            status, output = run(check, root)
            self.assertEqual(status, 0, output)
            self.assertIn("format-check: 1 files formatted", output)

            # A checkout whose files are none of C++: nothing to check is no pass.
            status, output = run(["git", "rm", "-q", "--cached", "src/Formatted.cpp"], root)
            self.assertEqual(status, 0, output)
            status, output = run(check, root)
            self.assertNotEqual(status, 0, output)
            self.assertIn("git lists no C++ file", output)


if __name__ == "__main__":
    unittest.main()
