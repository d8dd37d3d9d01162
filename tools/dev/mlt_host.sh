#!/usr/bin/env bash
# Builds the real OpenFX host the ofx_host tests run: MLT 7.40.0's melt with only the core, avformat, xml and openfx
# modules (and frei0r, so that bench/video/melt_ofx_video.sh times both plug-ins in one melt), from the tarball CI
# lays beside the clone (shared/hosts/). The build is kept in build-mlt/ between runs and installed into
# build-mlt/prefix, which is what UDN_MLT_PREFIX names; a second run finds it and stops.
#   tools/dev/mlt_host.sh [OUT_DIR]    default: build-mlt
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tarball=$(cd "$root/.." && pwd)/shared/hosts/mlt-7.40.0.tar.gz
out=${1:-$root/build-mlt}
prefix=$out/prefix
# Written last, so an interrupted build is resumed instead of taken for a finished one.
stamp=$prefix/.built-mlt-7.40.0-openfx-frei0r

if [ ! -f "$tarball" ]; then
  echo "no MLT tarball at $tarball: the OpenFX host is not built"
  exit 0
fi
# Always, and silent when nothing is missing: the tests need the photograph even when MLT is built.
bash "$root/tools/dev/install_deps.sh" "$root/tools/dev/ofx-host-packages.txt"
if [ -f "$stamp" ]; then
  echo "MLT 7.40.0 is built already: $prefix"
  exit 0
fi

mkdir -p "$out"
if [ ! -f "$out/src/CMakeLists.txt" ]; then
  rm -rf "$out/src"
  mkdir -p "$out/src"
  tar xzf "$tarball" -C "$out/src" --strip-components=1
fi
# Every module but those five is off, so the host needs no more than ofx-host-packages.txt and frei0r's header
# (tools/dev/packages.txt); the Qt 6 test build is off because its switch is independent of MOD_QT6.
off=()
for mod in DECKLINK GDK JACKRACK KDENLIVE MOVIT NORMALIZE OLDFILM PLUS PLUSGPL QT6 RESAMPLE RTAUDIO \
  RUBBERBAND RNNOISE SDL2 SOX VIDSTAB VORBIS XINE; do
  off+=("-DMOD_$mod=OFF")
done
cmake -S "$out/src" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DMOD_AVFORMAT=ON -DMOD_XML=ON -DMOD_OPENFX=ON -DMOD_FREI0R=ON -DBUILD_TESTS_WITH_QT6=OFF -DCLANG_FORMAT=OFF "${off[@]}"
# Two jobs: the build machines' cores are shared.
cmake --build "$out/build" -j 2
cmake --install "$out/build"
touch "$stamp"
echo "built MLT 7.40.0: $prefix"
