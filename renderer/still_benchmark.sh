#!/usr/bin/env bash
# The wall time of one still through undulon-render's defaults against ImageMagick reading and writing the
# same 1920 x 1080 PNG (`convert in.png out.png`: the same decode, encode and start-up, no effect at all, so a
# stricter reference than any effect of its own), each the median of RUNS runs taken by turns, and their ratio (ours /
# ImageMagick's), then where one more run of ours spends its time (UDN_RENDER_TIMES=1). A speed measurement,
# not a test: the machine's load moves every figure.
#   renderer/still_benchmark.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-7}
exe="$build/renderer/undulon-render"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# ImageMagick's own program where it is there: a convert earlier in PATH may be a wrapper script around it.
magick_convert=convert
if [ -x /usr/bin/convert ]; then
  magick_convert=/usr/bin/convert
fi

# A photograph-like picture: a seeded fractal plasma, 8 bits per sample, compressing about as a photograph does.
"$magick_convert" -seed 7 -size 1920x1080 plasma:fractal -blur 0x1 -depth 8 "$work/in.png"

seconds() {  # the wall time of one run of the command
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
median() {
  printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

# Ours and ImageMagick's by turns, so that a change in the machine's load falls on both alike.
ours_times=() magick_times=() start_times=()
for _ in $(seq "$runs"); do
  ours_times+=("$(seconds "$exe" "$work/in.png" "$work/ours.png")")
  magick_times+=("$(seconds "$magick_convert" "$work/in.png" "$work/magick.png")")
  start_times+=("$(seconds "$exe" --version)")
done
ours=$(median "${ours_times[@]}")
magick=$(median "${magick_times[@]}")
start=$(median "${start_times[@]}")
printf 'processor  %s\n' "$(lscpu | sed -n 's/^Model name: *//p')"
printf 'start-up   %.3f s (--version)\n' "$start"
printf 'undulon    %.3f s (median of %d)\n' "$ours" "$runs"
printf 'convert    %.3f s (median of %d, read and write only)\n' "$magick" "$runs"
printf 'ratio      %.2f\n' "$(echo "$ours / $magick" | bc -l)"
echo 'where one run of ours spends its time:'
UDN_RENDER_TIMES=1 "$exe" "$work/in.png" "$work/ours.png" 2>&1 | sed -n 's/^time /  /p'

