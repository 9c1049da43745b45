#!/usr/bin/env bash
# The client's frame cost on the sample, a baseline build against another, in one sitting: runs the two
# clients in turn (baseline first, then the other, PAIRS times), headless for FRAMES frames, and reads the
# process CPU a frame after the first frame from the `Frame times:` line each prints. Prints every run, the
# means, the other's mean as a fraction of the baseline's, and the machine's load before and after. With
# WINDOWED=1 the clients run in windows on $DISPLAY (an Xvfb of one's own will do) instead.
# Usage: bench/client-frame-cpu.sh BASELINE_BUILD OTHER_BUILD [PAIRS [FRAMES [CPUS]]]
#   BUILD: a configured and built build directory (its src/app/tankclient and data/sample are used)
#   CPUS: a CPU list for taskset (e.g. 0,1 for two cores); all cores when left out
set -euo pipefail
base=${1:?baseline build directory}
other=${2:?other build directory}
pairs=${3:-4}
frames=${4:-450}
cpus=${5:-}
export ALSOFT_DRIVERS=null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {
  local build=$1 documents
  documents=$(mktemp -d -p "$work")
  local command=("$build/src/app/tankclient" --bundle "$build/data/sample" --documents "$documents" --frames "$frames")
  [[ "${WINDOWED:-}" == 1 ]] || command+=(--headless)
  [[ -n "$cpus" ]] && command=(taskset -c "$cpus" "${command[@]}")
  "${command[@]}" 2>&1 | grep -o 'after the first frame mean [0-9.]* ms, worst [0-9.]* ms, process CPU [0-9.]* ms' |
    sed 's/.*process CPU \([0-9.]*\) ms/\1/'
}

echo "load before: $(uptime)"
base_runs=() other_runs=()
for ((i = 1; i <= pairs; ++i)); do
  b=$(run "$base")
  o=$(run "$other")
  echo "pair $i: baseline $b ms, other $o ms of process CPU a frame"
  base_runs+=("$b")
  other_runs+=("$o")
done
echo "load after: $(uptime)"
mean() { printf '%s\n' "$@" | awk '{ s += $1 } END { printf "%.1f", s / NR }'; }
mb=$(mean "${base_runs[@]}")
mo=$(mean "${other_runs[@]}")
echo "mean: baseline $mb ms, other $mo ms a frame; other/baseline $(awk -v a="$mo" -v b="$mb" 'BEGIN { printf "%.3f", a / b }')"
