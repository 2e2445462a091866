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
  callgrind_annotate --inclusive=yes --threshold=100 "$out/$kind.out" >"$out/$kind.txt" 2>/dev/null
done
per_call() { # file symbol: inclusive Ir and calls of the symbol
  local ir calls
  ir=$(grep -m1 -F "$2" "$1" | awk '{gsub(",","",$1); print $1}')
  echo "${ir:-0}"
}
echo "inclusive instructions (callgrind, $frames refreshes of 32 views):"
for sym in "EventSignalView::WriteSpike(" "EventSignalView::HandleNewEvents(" "EventSignalView::DrawWaves("; do
  printf '  %-40s %s\n' "$sym" "$(per_call "$out/spike.txt" "$sym")"
done
for sym in "ContinuousSignalView::DrawBin(" "ContinuousSignalView::DrawSlot(" "ContinuousSignalView::ScrollNewPixels(" "ContinuousSignalView::DrawToCurrentBin("; do
  printf '  %-40s %s\n' "$sym" "$(per_call "$out/continuous.txt" "$sym")"
done
