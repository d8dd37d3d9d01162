#!/usr/bin/env bash
# By-hand measure of the frei0r plug-in in ffmpeg: a 1080p29.97 H.264 clip of 120 frames made from a real
# photograph (a slow pan over Debian's mate-backgrounds Garden.jpg), decoded once with the plug-in at its
# defaults and once without a filter, each timed as ffmpeg reports it (-benchmark). Prints both times, the
# frames a second with the plug-in and the ratio of the two runs. Installs its own packages (packages.txt here).
#   bash bench/video/frei0r_video.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: frei0r_video.sh BUILD_DIR [WORK_DIR]}
work=${2:-$(mktemp -d)}
plugin="$build/frei0r/undulon.so"
[ -f "$plugin" ] || { echo "no $plugin: build the undulon_frei0r target first" >&2; exit 1; }
bash "$here/../../tools/dev/install_deps.sh" "$here/packages.txt"
photo=/usr/share/backgrounds/mate/nature/Garden.jpg
clip="$work/garden_1080p2997.mp4"
if [ ! -s "$clip" ]; then
  ffmpeg -v error -y -loop 1 -framerate 30000/1001 -i "$photo" \
    -vf "scale=2400:-2,crop=1920:1080:'mod(n*3,480)':'(ih-1080)/2',format=yuv420p" \
    -frames:v 120 -c:v libx264 -preset veryfast -crf 18 "$clip"
fi

# ffmpeg's own "bench: utime=... stime=... rtime=...s" line: elapsed time of the whole run.
elapsed() { grep -o 'rtime=[0-9.]*' | tail -1 | cut -d= -f2; }
bare=$(ffmpeg -hide_banner -nostats -benchmark -i "$clip" -f null - 2>&1 | elapsed)
filtered=$(FREI0R_PATH="$(dirname "$plugin")" ffmpeg -hide_banner -nostats -benchmark -i "$clip" \
  -vf frei0r=filter_name=undulon -f null - 2>&1 | elapsed)
echo "clip $clip (120 frames, 1920x1080, 29.97 fps)"
echo "without the filter: ${bare} s"
echo "with the plug-in at its defaults: ${filtered} s"
awk -v b="$bare" -v f="$filtered" 'BEGIN { printf "frames_per_second %.1f\nratio_filtered_over_bare %.2f\n", 120 / f, f / b }'
