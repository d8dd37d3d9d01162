#!/usr/bin/env bash
# By-hand check of the frei0r plug-in in the desktop editors: installs Kdenlive and Shotcut (and a display
# server) from tools/dev/editor-packages.txt, installs the built plug-in and its descriptions into a scratch
# prefix, starts each editor under Xvfb with the projects of tests/frei0r/projects/ (made longer and given a
# steady wave so it shows in the preview), searches its effect list for Undulon, shows its controls (also at full
# screen, with a tooltip) and saves screenshots to look at. The clicks are screen positions measured on Debian 12's editors: another version or
# layout needs them measured again.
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

# The committed projects, 4 s long, over a test picture, with a steady wave (20 pixels at 1080 lines, 5 here).
mkdir -p "$out/projects"
ffmpeg -v error -y -f lavfi -i testsrc2=s=512x270:d=0.04 -frames:v 1 -pix_fmt rgba "$out/projects/clip.png"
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
  [ -n "$editor" ] && kill -9 -- -"$editor" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display
sleep 2
# Each editor runs in a process group of its own (setsid), ended as a whole with what it started.
# Ends the editor; it may ask about saving on a polite request, so it gets 10 seconds and then no choice.
stop_editor() {
  kill -- -"$editor" 2>/dev/null || true
  for _ in $(seq 10); do kill -0 "$editor" 2>/dev/null || break; sleep 1; done
  kill -9 -- -"$editor" 2>/dev/null || true
  wait "$editor" 2>/dev/null || true
  editor=
}
click() { xdotool mousemove "$1" "$2" click 1; sleep "$3"; }
search() { xdotool type --delay 80 undulon; sleep 3; }
shoot() { xwd -root -silent | convert xwd:- "$out/$1"; echo "screenshot: $out/$1"; }
# The editor's main window (window class $1), once it shows; says so and fails when none shows in a minute.
window_of() {
  local w
  for _ in $(seq 60); do
    w=$(xdotool search --onlyvisible --class "$1" 2>/dev/null | tail -1) && [ -n "$w" ] && { echo "$w"; return; }
    kill -0 "$editor" 2>/dev/null || break
    sleep 1
  done
  echo "no $1 window appeared; see $out/$1.log" >&2
  return 1
}
# The editor's main window (class $1) made as large as the screen; the window seen first may be another.
fill_screen() {
  local w
  w=$(window_of "$1")
  xdotool windowsize "$w" 1600 1000 windowmove "$w" 0 0
  sleep 3
}
export FREI0R_PATH="$out/prefix/lib/frei0r-1:/usr/lib/frei0r-1"

# ---- Shotcut: the project opens with the wave in the preview. The clicks are positions in Shotcut's first
# layout on a 1600 x 1000 screen: the clip on the timeline, then Filters (the clip's filters, with Undulon's
# panel), then "+" and "undulon" typed into the search (the filter list left with Undulon), then Undulon (a
# second Undulon applied with its defaults).
HOME="$out/home-shotcut" setsid "$out/shotcut/bin/shotcut" --noupgrade "$out/projects/shotcut.mlt" \
  >"$out/shotcut.log" 2>&1 &
editor=$!
win=$(window_of shotcut)
sleep 15
shoot shotcut_project.png
click 190 540 2
click 795 52 3
shoot shotcut_filter_panel.png
click 21 367 3
search
shoot shotcut_filter_list.png
click 84 206 4
shoot shotcut_applied.png
# The window at full screen, so the panel shows whole: units after the numbers, the Start Point line, the
# falloff controls greyed out under no pinning; then Wave Height's label hovered, for its help.
fill_screen shotcut
shoot shotcut_panel_full.png
xdotool mousemove 140 377
sleep 3
shoot shotcut_tooltip.png
stop_editor

# ---- Kdenlive: the project opens with the wave in the project monitor and Undulon named on the clip. Then, at
# positions in Kdenlive's first layout on a 1600 x 1000 screen: the Effects tab, "undulon" typed into its search
# (the effect list left with Undulon, under Misc), the clip, and the Effect/Composition stack (Undulon's
# controls). Kdenlive needs a session bus.
mkdir -p "$out/home-kdenlive"
HOME="$out/home-kdenlive" XDG_DATA_DIRS="$out/prefix/share:/usr/local/share:/usr/share" \
  setsid dbus-run-session kdenlive "$out/projects/kdenlive.kdenlive" >"$out/kdenlive.log" 2>&1 &
editor=$!
win=$(window_of kdenlive)
sleep 35
shoot kdenlive_project.png
# The first click on the Effects tab only brings up the status bar, which moves the tabs down; the second opens it.
click 137 393 3
click 137 411 3
click 140 76 1
search
shoot kdenlive_effect_list.png
click 195 570 2
click 806 731 3
shoot kdenlive_effect_panel.png
# Full screen as well, then Wave Speed's label hovered: how its slider counts.
fill_screen kdenlive
shoot kdenlive_panel_full.png
xdotool mousemove 1256 908
sleep 3
shoot kdenlive_tooltip.png
stop_editor
echo "done: look at the screenshots above"
