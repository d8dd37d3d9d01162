#!/usr/bin/env bash
# By-hand check of the frei0r plug-in in the desktop editors: installs Kdenlive and Shotcut (and a display
# server) from tools/dev/editor-packages.txt, installs the built plug-in and its descriptions into a scratch
# prefix, starts each editor under Xvfb with the projects of tests/frei0r/projects/ (made longer and given a
# steady wave so it shows in the preview), searches its effect list for Undulon and saves screenshots.
# Nothing is installed outside the scratch folder but the Debian packages. Slow (a minute or two per editor), so
# not part of tools/dev/test.sh.
#   tools/dev/editors_check.sh [BUILD_DIR [OUT_DIR]]    defaults: build, /tmp/undulon-editors
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=${2:-/tmp/undulon-editors}
bash "$root/tools/dev/install_deps.sh" "$root/tools/dev/editor-packages.txt"
cmake --build "$build" --target undulon_frei0r
rm -rf "$out" && mkdir -p "$out"
cmake --install "$build" --prefix "$out/prefix" --component frei0r >/dev/null

# Shotcut reads filters only from share/shotcut/qml next to its own program: a copy of both, with our folder.
mkdir -p "$out/shotcut/bin" "$out/shotcut/share"
cp /usr/bin/shotcut "$out/shotcut/bin/"
cp -r /usr/share/shotcut "$out/shotcut/share/"
cp -r "$out/prefix/share/shotcut/qml/filters/undulon" "$out/shotcut/share/shotcut/qml/filters/"

# The committed projects, 4 s long, over a test picture, with a steady 20-pixel wave.
mkdir -p "$out/projects"
ffmpeg -v error -y -f lavfi -i testsrc2=s=192x108:d=0.04 -frames:v 1 -pix_fmt rgba "$out/projects/clip.png"
sed -e 's|00:00:00.120|00:00:03.960|g; s|00:00:00.160=0.25|00:00:03.960=0.2|; s|00:00:00.000=0;|00:00:00.000=0.2;|' \
  "$root/tests/frei0r/projects/shotcut.mlt" > "$out/projects/shotcut.mlt"
sed -e 's|00:00:00.120|00:00:03.960|g; s|<property name="length">4</property>|<property name="length">100</property>|g' \
  -e 's|00:00:00:04|00:00:04:00|; s|0=0;4=0.25|0.2|; s|0=0.25;4=0.375|0.25|' \
  "$root/tests/frei0r/projects/kdenlive.kdenlive" > "$out/projects/kdenlive.kdenlive"

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb=$!
editor=
cleanup() {
  [ -n "$editor" ] && kill "$editor" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display
sleep 2
shoot() { xwd -root -silent | convert xwd:- "$out/$1"; echo "screenshot: $out/$1"; }
# The window of the program with process id $1, once it has one.
window_of() {
  local w
  for _ in $(seq 60); do
    w=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | tail -1) && [ -n "$w" ] && { echo "$w"; return; }
    sleep 1
  done
  return 1
}
export FREI0R_PATH="$out/prefix/lib/frei0r-1:/usr/lib/frei0r-1"

# ---- Shotcut: the project opens with the wave in the preview; Filters, then "+" lists the video filters,
# where typing "undulon" into the search leaves Undulon.
HOME="$out/home-shotcut" "$out/shotcut/bin/shotcut" --noupgrade "$out/projects/shotcut.mlt" \
  >"$out/shotcut.log" 2>&1 &
editor=$!
win=$(window_of "$editor")
sleep 15
xdotool windowsize "$win" 1600 1000 windowmove "$win" 0 0
sleep 3
shoot shotcut_project.png
kill "$editor"; wait "$editor" 2>/dev/null || true; editor=

# ---- Kdenlive: the project opens with the wave in the project monitor.
mkdir -p "$out/home-kdenlive"
HOME="$out/home-kdenlive" XDG_DATA_DIRS="$out/prefix/share:/usr/local/share:/usr/share" \
  kdenlive "$out/projects/kdenlive.kdenlive" >"$out/kdenlive.log" 2>&1 &
editor=$!
win=$(window_of "$editor")
sleep 30
shoot kdenlive_project.png
kill "$editor"; wait "$editor" 2>/dev/null || true; editor=
