#!/bin/sh
# Link launcher of the layering probes (client_check_layering in cmake/Client.cmake): runs the link
# of one library's probe and, when it fails, says what the linker's undefined symbols mean.
# A probe that linked is judged once more: a weak undefined symbol links whether defined or not, and
# dlsym finds a symbol by a name the linker never sees; either one that a library not below this one
# defines (its archive in the list, "library level archive" a line) fails the link.
# Arguments: the library, its folder, the list of archives, then the link command.
library=$1
folder=$2
archives=$3
shift 3
output=
previous=
for arg in "$@"; do
  [ "$previous" = "-o" ] && output=$arg
  previous=$arg
done
"$@"
status=$?
if [ "$status" -eq 0 ]; then
  level=$(awk -v l="$library" '$1 == l { print $2 }' "$archives")
  own=$(awk -v l="$library" '$1 == l { print $3 }' "$archives")
  # The symbols a library at or above this one defines, "symbol library level" a line.
  defined_above() {
    awk -v l="$library" -v level="$level" '$1 != l && $2 >= level' "$archives" |
      while read -r name its archive; do
        nm -g --defined-only -P "$archive" 2>/dev/null | awk -v n="$name" -v v="$its" 'NF >= 2 && $2 != "U" && $2 != "w" && $2 != "v" { print $1, n, v }'
      done
  }
  weak=$(nm -P "$output" 2>/dev/null | awk '$2 == "w" || $2 == "v" { print $1 }' | grep -v '@')
  looked_up=
  if nm -P -u "$own" 2>/dev/null | awk '{ print $1 }' | grep -qx -e dlsym -e dlvsym; then
    looked_up=$(strings -a "$own" | tr -c 'A-Za-z0-9_.$\n' '\n' | sort -u)
  fi
  offences=
  if [ -n "$weak$looked_up" ]; then
    above=$(defined_above)
    offences=$(printf '%s\n' "$above" | awk -v weak="$weak" -v named="$looked_up" -v l="$library" -v level="$level" '
      BEGIN { n = split(weak, w, "\n"); for (i = 1; i <= n; i++) isweak[w[i]] = 1
              n = split(named, s, "\n"); for (i = 1; i <= n; i++) isnamed[s[i]] = 1 }
      NF == 3 && isweak[$1] && !said[$1 " weak"]++ {
        printf "  library %s (level %s) declares %s weak and leaves it undefined: library %s (level %s) defines it, which is not below it\n", l, level, $1, $2, $3 }
      NF == 3 && isnamed[$1] && !said[$1 " dl"]++ {
        printf "  library %s (level %s) looks up %s by name through dlsym: library %s (level %s) defines it, which is not below it\n", l, level, $1, $2, $3 }')
  fi
  if [ -n "$offences" ]; then
    printf 'Layering: a library uses only libraries of a lower level (the layer table, cmake/Layers.cmake):\n%s\nA lower layer reaches a higher one through an interface it owns (docs/architecture-and-seams.md).\n' "$offences" >&2
    rm -f "$output"
    exit 1
  fi
  # The probe is never run: an empty file stands for the link that succeeded.
  if [ -n "$output" ]; then : >"$output"; fi
  exit 0
fi
cat >&2 <<MESSAGE
Layering check: linked with only what $folder/CMakeLists.txt declares (transitively, with their
third-party libraries), the library '$library' leaves the symbols above undefined. The archive named
under each symbol uses it but links only where a program adds another library: declare that library
in the archive's CMakeLists.txt if the layer map allows it (README, "The layer map"); a lower layer
reaches a higher one only through an interface it owns, registered in app/main.cpp.
MESSAGE
exit $status
