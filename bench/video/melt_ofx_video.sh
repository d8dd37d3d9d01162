#!/usr/bin/env bash
# By-hand measure of the OpenFX plug-in against the frei0r plug-in in one melt (MLT 7.40, built by
# tools/dev/mlt_host.sh with both modules): a 1080p25 H.264 clip of 120 frames made from a real photograph (a slow
# pan over Debian's mate-backgrounds Garden.jpg) rendered to raw RGBA in /dev/null with no filter, with
# `frei0r.undulon` and with `openfx.example.undulon.Undulon`, both at their defaults (melt makes an OpenFX instance
# for every frame; that is part of the time). Each is the best of RUNS runs; prints the times and the ratio.
#   bash bench/video/melt_ofx_video.sh BUILD_DIR [RUNS] [WORK_DIR]
set -euo pipefail
# A melt run that fails inside $(...) stops the script too.
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: melt_ofx_video.sh BUILD_DIR [RUNS] [WORK_DIR]}" && pwd)
runs=${2:-3}
work=${3:-$(mktemp -d)}
mkdir -p "$work"
[ -f "$build/frei0r/undulon.so" ] || { echo "no $build/frei0r/undulon.so: build undulon_frei0r first" >&2; exit 1; }
[ -d "$build/ofx/Undulon.ofx.bundle" ] || { echo "no $build/ofx/Undulon.ofx.bundle: build undulon_ofx first" >&2; exit 1; }
bash "$root/tools/dev/mlt_host.sh"
prefix=$root/build-mlt/prefix
[ -x "$prefix/bin/melt" ] || { echo "no melt in $prefix (is the MLT tarball there?)" >&2; exit 1; }
bash "$root/tools/dev/install_deps.sh" "$here/packages.txt"
photo=/usr/share/backgrounds/mate/nature/Garden.jpg
clip="$work/garden_1080p25.mp4"
if [ ! -s "$clip" ]; then
  ffmpeg -v error -y -loop 1 -framerate 25 -i "$photo" \
    -vf "scale=2400:-2,crop=1920:1080:'mod(n*3,480)':'(ih-1080)/2',format=yuv420p" \
    -frames:v 120 -c:v libx264 -preset veryfast -crf 18 "$clip"
fi

melt_env=(env LD_LIBRARY_PATH="$prefix/lib" FREI0R_PATH="$build/frei0r" OFX_PLUGIN_PATH="$build/ofx")
# melt ignores a filter it does not know and renders the clip unfiltered, which would time nothing: each filter
# must be listed first.
filters=$("${melt_env[@]}" "$prefix/bin/melt" -query filters 2>/dev/null)
for f in frei0r.undulon openfx.example.undulon.Undulon; do
  grep -qxF "  - $f" <<< "$filters" || { echo "melt does not list $f: not timed" >&2; exit 1; }
done

melt_run() {  # seconds of one melt run with the given filter arguments
  local start end
  start=$(date +%s.%N)
  "${melt_env[@]}" "$prefix/bin/melt" -quiet "$clip" "$@" -consumer avformat:/dev/null f=rawvideo pix_fmt=rgba \
    real_time=0 > /dev/null 2>"$work/melt.err" || { echo "melt $* failed:" >&2; cat "$work/melt.err" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
best() {  # the shortest of $runs runs
  local b="" t
  for _ in $(seq "$runs"); do
    t=$(melt_run "$@")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}
bare=$(best)
frei0r=$(best -filter frei0r.undulon)
ofx=$(best -filter openfx.example.undulon.Undulon)
echo "clip $clip (120 frames, 1920x1080, 25 fps), best of $runs"
printf 'without a filter: %.2f s\nfrei0r.undulon: %.2f s\nopenfx.example.undulon.Undulon: %.2f s\n' "$bare" "$frei0r" "$ofx"
awk -v f="$frei0r" -v o="$ofx" -v b="$bare" \
  'BEGIN { printf "ratio ofx_over_frei0r %.3f\nratio ofx_effect_over_frei0r_effect %.3f\n", o / f, (o - b) / (f - b) }'
