"""The precompiled sets of headers a check may load first."""
import os
import subprocess

from .headers import in_include_order


def write_set(path, headers, order):
    """Writes a set: its headers as "#include" lines in the order ORDER (a file's reach) includes them."""
    with open(path, "w") as out:
        out.write("".join("#include %s\n" % (h if h.startswith("<") else '"%s"' % h)
                          for h in in_include_order(headers, order)))


def precompile(flags, directory, path, checks, root):
    """Precompiles the set PATH under a check's FLAGS (its .pch and, of every file it read, its .d beside it).
    A set that does not build (two headers that never meet in one file may clash) is a lost saving, not a
    failure: the checks that would have loaded it run without it, and the line returned says so, with the
    compiler's first error; None when it built."""
    command = list(flags) + ["-fpch-instantiate-templates", "-MD", "-MF", path + ".d", "-x", "c++-header", path,
                             "-o", path + ".pch"]
    result = subprocess.run(command, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode == 0:
        return None
    with open(path) as text:
        count = sum(1 for line in text if line.startswith("#include"))
    errors = [line for line in result.stdout.splitlines() if "error:" in line]
    first = errors[0].replace(root + os.sep, "") if errors else f"exit status {result.returncode}"
    return (f"the precompiled set {os.path.relpath(path, root)} ({count} headers, for {checks} checks) does not "
            f"build, its checks run without it: {first}")
