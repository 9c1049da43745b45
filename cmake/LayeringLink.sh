#!/bin/sh
# Link launcher of the layering probes (client_check_layering in cmake/Client.cmake): runs the link
# of one library's probe and, when it fails, says what the linker's undefined symbols mean.
# Arguments: the library, its folder, then the link command.
library=$1
folder=$2
shift 2
output=
previous=
for arg in "$@"; do
  [ "$previous" = "-o" ] && output=$arg
  previous=$arg
done
"$@"
status=$?
if [ "$status" -eq 0 ]; then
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
