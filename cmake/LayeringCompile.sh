#!/bin/sh
# Compile launcher of every library target and its parts (client_check_layering in cmake/Client.cmake):
# runs the compile, then judges every file the compiler read for it, as its dependency file lists them
# (the source, every header it reached through any include directory, the precompiled and the forced
# headers, wherever they lie, symbolic links followed), against the layer table: a file of a library
# that is not below the one compiled fails the compile, its object removed. A compile whose reads it
# cannot see (no dependency file, an unreadable table) fails too: a check that sees nothing passes
# everything.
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

# refuse WHY: fails the compile, its object removed, saying why the check could not judge it.
refuse() {
  [ -n "$object" ] && rm -f -- "$object"
  printf 'Layering: the layer check of library %s cannot judge this compile: %s\n' "$library" "$1" >&2
  exit 1
}

[ -n "$depfile" ] || refuse "the compile writes no dependency file (-MF), so what it read is unknown"
[ -r "$depfile" ] || refuse "its dependency file $depfile was not written"
[ -r "$table" ] || refuse "the layer table's folders ($table) cannot be read"

# The files of a dependency file ("target: file file \" lines), one a line, as the compiler wrote them:
# "\ " is a space of a name, "\#" a "#", "$$" a "$"; a rule's targets (up to its first ":" before a blank,
# written unescaped) are left out.
files=$(awk '
  function flush() {
    if (word != "") print word
    word = ""
  }
  function words(text,   i, n, c, next_c) {
    if (match(text, /:([ \t]|$)/)) text = substr(text, RSTART + 1)
    n = length(text)
    for (i = 1; i <= n; i++) {
      c = substr(text, i, 1)
      next_c = substr(text, i + 1, 1)
      if (c == "\\" && (next_c == " " || next_c == "#")) { word = word next_c; i++ }
      else if (c == "$" && next_c == "$") { word = word "$"; i++ }
      else if (c == " " || c == "\t") flush()
      else word = word c
    }
    flush()
  }
  { line = $0; if (sub(/\\$/, "", line)) { joined = joined line " "; next }; words(joined line); joined = "" }
  END { if (joined != "") words(joined) }' "$depfile")
[ -n "$files" ] || refuse "its dependency file $depfile lists no file"
source=$(printf '%s\n' "$files" | head -n 1)

offences=$(printf '%s\n' "$files" | xargs -d '\n' realpath -m -- | awk -v library="$library" -v table="$table" '
  BEGIN {
    while ((getline line < table) > 0) {
      split(line, cell, " ")
      # The root may hold spaces: it is the rest of its line.
      if (cell[1] == "root") root = substr(line, 6) "/"
      else { folder[cell[1]] = cell[2]; level[cell[2]] = cell[3] }
    }
    if (root == "/" || root == "" || !(library in level)) {
      print "unreadable"
      exit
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
[ "$offences" = "unreadable" ] && refuse "the layer table's folders ($table) name no root or not this library"
[ -n "$offences" ] || exit 0
[ -n "$object" ] && rm -f -- "$object"
cat >&2 <<MESSAGE
Layering: a library's code uses only its own headers and those of the libraries below it (the layer
table, cmake/Layers.cmake), whichever way the compiler is given them (an include directory, a
precompiled or forced header, a source added to the library). Compiling $source:
$offences
A lower layer reaches a higher one through an interface it owns (docs/architecture-and-seams.md).
MESSAGE
exit 1
