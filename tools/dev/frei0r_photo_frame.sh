#!/usr/bin/env bash
# Makes frei0r/doc/photo_frame.png, the README's frame of a real photograph through the frei0r plug-in: a
# photograph from Debian's mate-backgrounds becomes a one-second H.264 clip (512 x 320, a width ffmpeg hands to
# frei0r filters intact and with its time), ffmpeg runs the plug-in over it and frame 12 (0.48 s) is kept.
#   tools/dev/frei0r_photo_frame.sh [BUILD_DIR]    default: build
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
bash "$root/tools/dev/install_deps.sh" "$root/tools/dev/readme-packages.txt"
cmake --build "$build" --target undulon_frei0r
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -v error -nostdin -loop 1 -framerate 25 -t 1 -i /usr/share/backgrounds/mate/nature/LadyBird.jpg \
  -vf "scale=512:320:force_original_aspect_ratio=increase,crop=512:320,format=yuv420p" -c:v libx264 \
  "$work/clip.mp4"
# Sine, 12 pixels high, 100.8 pixels wide, travelling at 45 degrees, antialiased at High. Lengths are set in
# pixels of a 1080-line picture: 40.5 (0.405) and 340.2 (0.67975951...) are 12 and 100.8 at these 320 lines.
FREI0R_PATH="$build/frei0r" ffmpeg -v error -nostdin -i "$work/clip.mp4" \
  -vf "frei0r=filter_name=undulon:filter_params=sine|0.405|0.6797595190380761|0.125|nan|none|nan|high,select=eq(n\,12)" \
  -frames:v 1 -pix_fmt rgb24 -y "$root/frei0r/doc/photo_frame.png"
echo "wrote $root/frei0r/doc/photo_frame.png"
