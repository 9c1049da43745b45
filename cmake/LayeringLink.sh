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
  # refuse WHY: fails the link, saying why the check could not judge it: a check that reads nothing
  # would pass everything.
  refuse() {
    [ -n "$output" ] && rm -f -- "$output"
    printf 'Layering: the link check of library %s cannot judge its probe: %s\n' "$library" "$1" >&2
    exit 1
  }
  [ -r "$archives" ] || refuse "the list of archives ($archives) cannot be read"
  level=$(awk -v l="$library" '$1 == l { print $2 }' "$archives")
  # The archive's path is the rest of its line: it may hold spaces.
  own=$(awk -v l="$library" '$1 == l { sub(/^[^ ]+ [^ ]+ /, ""); print }' "$archives")
  if [ -z "$level" ] || [ ! -r "$own" ]; then refuse "its archive is not in $archives, or cannot be read"; fi
  # The symbols a library at or above this one defines, "symbol library level" a line.
  defined_above() {
    awk -v l="$library" -v level="$level" '$1 != l && $2 >= level' "$archives" |
      while read -r name its archive; do
        symbols=$(nm -g --defined-only -P "$archive") || { echo "unreadable $archive"; continue; }
        printf '%s\n' "$symbols" | awk -v n="$name" -v v="$its" 'NF >= 2 && $2 != "U" && $2 != "w" && $2 != "v" { print $1, n, v }'
      done
  }
  symbols=$(nm -P "$output") || refuse "nm cannot read the probe $output"
  # A linked program holds symbols (main at least): none means a stripped link, whose weak symbols no one sees.
  [ -n "$symbols" ] || refuse "the probe $output holds no symbols (a stripped link)"
  weak=$(printf '%s\n' "$symbols" | awk '$2 == "w" || $2 == "v" { print $1 }' | grep -v '@')
  # The names it looks up: the strings of the read-only data of its objects that call dlsym (a name
  # given to dlsym is a string constant of the object that calls it), each string whole. The template
  # code and type information every object holds are symbols, not strings, and are not names looked up.
  undefined=$(nm -A -P -u "$own") || refuse "nm cannot read its archive $own"
  # "archive[member]: symbol U" a line; the archive's own path is cut off, whatever it holds.
  callers=$(printf '%s\n' "$undefined" | awk -v own="$own" '$(NF - 1) == "dlsym" || $(NF - 1) == "dlvsym" {
      line = substr($0, length(own) + 2); sub(/\]: [^ ]+ [A-Za-z]([ ].*)?$/, "", line); print line }' | sort -u)
  looked_up=
  if [ -n "$callers" ]; then
    headers=$(readelf -S -W "$own") || refuse "readelf cannot read its archive $own"
    sections=$(printf '%s\n' "$headers" | grep -o '\.rodata[^ ]*' | sort -u)
    if [ -n "$sections" ]; then
      # shellcheck disable=SC2046,SC2086 # one section name a word: section names hold no blanks
      dump=$(readelf $(printf -- '-p %s ' $sections) "$own" 2>/dev/null) ||
        refuse "readelf cannot read the strings of $own"
      # "File: archive(member)" before each member's strings, "  [offset]  string" a line.
      looked_up=$(printf '%s\n' "$dump" | awk -v callers="$callers" -v own="$own" '
        BEGIN { n = split(callers, c, "\n"); for (i = 1; i <= n; i++) calls[c[i]] = 1 }
        /^File: / { member = substr($0, length("File: " own) + 2); sub(/\)$/, "", member); next }
        (member in calls) && /^  \[ *[0-9a-f]+\]  / { sub(/^  \[ *[0-9a-f]+\]  /, ""); print }' | sort -u)
    fi
  fi
  offences=
  if [ -n "$weak$looked_up" ]; then
    above=$(defined_above)
    unreadable=$(printf '%s\n' "$above" | sed -n 's/^unreadable //p' | head -n 1)
    [ -z "$unreadable" ] || refuse "nm cannot read the archive $unreadable"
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
