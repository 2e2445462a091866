#!/usr/bin/env bash
# Instruction counts of the multi-view panel's per-spike and per-column
# paths: bench_multiview runs a fixed number of refreshes under callgrind
# (needs valgrind and an X display or Xvfb), and the inclusive counts of the
# spike view's per-spike write and the continuous view's per-column draw are
# divided by their calls.
#   bench/multiview/callgrind.sh [build dir (default build/release)] [frames]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${1:-$root/build/release}
frames=${2:-20}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for kind in spike continuous; do
  valgrind --tool=callgrind --callgrind-out-file="$out/$kind.out" \
    "$dir/bin/bench_multiview" --frames "$frames" "$kind" 32 >/dev/null 2>&1
  callgrind_annotate --inclusive=yes --tree=caller --threshold=100 "$out/$kind.out" >"$out/$kind.txt" 2>/dev/null
done
# Inclusive instructions of a function, its calls (summed over its callers)
# and their quotient, from callgrind_annotate's caller tree.
per_call() { # file symbol
  awk -v sym="$2" '
    /^ *$/ { calls = 0; next }
    / < / { if (match($0, /\([0-9]+x\)/)) calls += substr($0, RSTART + 1, RLENGTH - 3); next }
    / \* / && index($0, sym) && $0 ~ /corvanegui/ {
      ir = $1; gsub(",", "", ir)
      printf "%14s Ir %8d calls %10.0f Ir a call\n", $1, calls, calls ? ir / calls : 0
      exit
    }' "$1"
}
echo "inclusive instructions (callgrind, $frames refreshes of 32 views after 10):"
for sym in "EventSignalView::WriteSpike(" "EventSignalView::DrawWaves(" "EventSignalView::HandleNewEvents("; do
  printf '  %-40s %s\n' "$sym" "$(per_call "$out/spike.txt" "$sym")"
done
for sym in "ContinuousSignalView::DrawSlot(" "ContinuousSignalView::DrawBin(" "ContinuousSignalView::ScrollNewPixels("; do
  printf '  %-40s %s\n' "$sym" "$(per_call "$out/continuous.txt" "$sym")"
done
