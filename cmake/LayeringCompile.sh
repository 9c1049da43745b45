#!/bin/sh
# Compile launcher of every library target and its parts (client_check_layering in cmake/Client.cmake):
# runs the compile, then judges every file the compiler read for it, as its dependency file lists them
# (the source, every header it reached through any include directory, the precompiled and the forced
# headers, wherever they lie, symbolic links followed), against the layer table: a file of a library
# that is not below the one compiled fails the compile, its object removed.
# Arguments: the library, the layer table's folders (cmake/Layers.cmake writes it), then the compile.
library=$1
table=$2
shift 2
"$@" || exit $?
depfile=
object=
previous=
for arg in "$@"; do
  [ "$previous" = "-MF" ] && depfile=$arg
  [ "$previous" = "-o" ] && object=$arg
  previous=$arg
done
[ -n "$depfile" ] && [ -f "$depfile" ] || exit 0
# The dependency file: "object: file file \" lines; the system's headers are not the project's.
files=$(sed -e 's/\\$//' -e '1s/^[^:]*:[[:space:]]*//' "$depfile" | tr -s ' \t' '\n\n' | grep -v -e '^/usr/' -e '^$' -e ':$')
[ -n "$files" ] || exit 0
# shellcheck disable=SC2086 # one path a word: the dependency file escapes no spaces in this tree
offences=$(realpath -m -- $files | awk -v library="$library" -v table="$table" '
  BEGIN {
    while ((getline line < table) > 0) {
      split(line, cell, " ")
      if (cell[1] == "root") root = cell[2] "/"
      else { folder[cell[1]] = cell[2]; level[cell[2]] = cell[3] }
    }
  }
  index($0, root) == 1 {
    relative = substr($0, length(root) + 1)
    owner = ""; longest = 0
    for (f in folder)
      if (index(relative, f "/") == 1 && length(f) > longest) { owner = folder[f]; longest = length(f) }
    if (owner != "" && owner != library && level[owner] >= level[library])
      printf "  library %s (level %s) is compiled with src/%s of library %s (level %s), which is not below it\n",
             library, level[library], relative, owner, level[owner]
  }')
[ -n "$offences" ] || exit 0
[ -n "$object" ] && rm -f "$object"
source=$(sed -e 's/\\$//' -e '1s/^[^:]*:[[:space:]]*//' "$depfile" | tr -s ' \t' '\n\n' | grep -v '^$' | head -n 1)
cat >&2 <<MESSAGE
Layering: a library's code uses only its own headers and those of the libraries below it (the layer
table, cmake/Layers.cmake), whichever way the compiler is given them (an include directory, a
precompiled or forced header, a source added to the library). Compiling $source:
$offences
A lower layer reaches a higher one through an interface it owns (docs/architecture-and-seams.md).
MESSAGE
exit 1
