"""The check as a whole, on a small tree whose files share precompiled sets: it passes a tree whose files include
what they use, and fails one whose file or header lacks an include that the sets, or the files before it, hold."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SCRIPTS = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))

# Base.h reaches <map>, <string> and <vector>, so the sets of the sources that open with it hold them (and what
# those reach of the standard library's own headers).
TREE = {
    "src/Base.h": "#pragma once\n#include <map>\n#include <string>\n#include <vector>\n"
                  "inline std::map<std::string, std::vector<int>> Table() { return {}; }\n",
    "src/One.cpp": '#include "Base.h"\nint One() { return static_cast<int>(Table().size()); }\n',
    "src/Two.cpp": '#include "Base.h"\nint Two() { return static_cast<int>(Table().count("two")); }\n',
    "src/Three.cpp": '#include "Base.h"\nint Three() { std::vector<int> v(3); return static_cast<int>(v.size()); }\n',
    "src/Cells.h": "#pragma once\nstruct Cells { std::vector<int> cells; };\n",
    "src/Lone.cpp": "#include <string>\n#include <vector>\nint Lone() { return 1; }\n",
}


class IncludesCheck(unittest.TestCase):
    def check(self, changes):
        compiler = shutil.which("clang++")
        self.assertTrue(compiler, "clang++ is installed (scripts/deps)")
        with tempfile.TemporaryDirectory() as temp:
            root = os.path.join(os.path.realpath(temp), "My Games")
            build = os.path.join(root, "build")
            files = dict(TREE, **changes)
            for name, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
                with open(os.path.join(root, name), "w") as out:
                    out.write(text)
            os.makedirs(build)
            entries = [{"directory": build, "file": os.path.join(root, name),
                        "arguments": [compiler, "-std=c++17", "-Wall", "-Werror", "-I", os.path.join(root, "src"),
                                      "-o", name + ".o", "-c", os.path.join(root, name)]}
                       for name in sorted(files) if name.endswith(".cpp")]
            with open(os.path.join(build, "compile_commands.json"), "w") as out:
                json.dump(entries, out)
            env = dict(os.environ, PYTHONPATH=SCRIPTS, PYTHONDONTWRITEBYTECODE="1")
            done = subprocess.run([sys.executable, "-m", "includes_check", root, build, "2", str(int(time.time()))], env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            return done.returncode, done.stdout

    def test_a_missing_include_fails_whatever_the_sets_hold(self):
        status, output = self.check({})
        self.assertEqual(status, 0, output)
        self.assertRegex(output, r"4 sources and 0 headers compile alone \(2 after a shared set of headers, 1 sets;")
        cases = [
            # (what changes, the file named)
            ("a source uses a map that only its group's set and Base.h hold",
             {"src/Lone.cpp": "#include <string>\n#include <vector>\nstd::map<int, int> lone;\n"}, "src/Lone.cpp"),
            ("a header is included only after what it needs",
             {"src/Lone.cpp": '#include <vector>\n#include "Cells.h"\nCells lone;\n'}, "src/Cells.h"),
        ]
        for name, changes, file in cases:
            with self.subTest(name):
                status, output = self.check(changes)
                self.assertNotEqual(status, 0, output)
                self.assertTrue(output.rstrip().endswith(
                    "scripts/includes-check: %s does not compile alone (unity batches and precompiled headers off)"
                    % file), output)


if __name__ == "__main__":
    unittest.main()
