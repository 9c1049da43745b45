"""A precompiled set: written in the order a file includes its headers, and a set that does not build says so."""
import os
import shutil
import tempfile
import unittest

from includes_check.sets import precompile, write_set


class PrecompiledSet(unittest.TestCase):
    def test_written_in_include_order_and_a_refused_set_says_why(self):
        compiler = shutil.which("clang++") or shutil.which("c++")
        with tempfile.TemporaryDirectory() as temp:
            root = os.path.realpath(temp)
            # The file includes Config.h first; Uses.h needs its macro and sorts before it by name.
            config = os.path.join(root, "B_Config.h")
            uses = os.path.join(root, "A_Uses.h")
            with open(config, "w") as out:
                out.write("#pragma once\n#define CELLS 4\n")
            with open(uses, "w") as out:
                out.write("#pragma once\nint cells[CELLS];\n")
            path = os.path.join(root, "set0.h")
            flags = [compiler, "-std=c++17"]

            write_set(path, {uses, config, "<cstddef>"}, (config, "<cstddef>", uses))
            with open(path) as text:
                self.assertEqual(text.read(), '#include "%s"\n#include <cstddef>\n#include "%s"\n' % (config, uses))
            self.assertIsNone(precompile(flags, root, path, 3, root))
            self.assertTrue(os.path.isfile(path + ".pch") and os.path.isfile(path + ".d"))

            write_set(path, {uses, config}, ())  # no order known: by name, Uses.h first
            line = precompile(flags, root, path, 3, root)
            self.assertRegex(line, r"^the precompiled set set0\.h \(2 headers, for 3 checks\) does not build, its "
                                   r"checks run without it: A_Uses\.h:2:.*error:.*CELLS")


if __name__ == "__main__":
    unittest.main()
