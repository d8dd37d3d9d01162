#!/usr/bin/env bash
# The main job: installs the missing Debian packages, configures, builds the plug-in and undulon-render, and
# renders the demo (showcase stills, a short sequence, a contact sheet) into the folder given, by default
# build/demo/. UDN_JOBS limits the parallel compile jobs (default: every processor).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${UDN_BUILD_DIR:-"$root/build"}
out=${1:-"$build/demo"}
. "$root/tools/dev/lib.sh"
"$root/tools/dev/install_deps.sh"
udn_configure "$build"
cmake --build "$build" --target undulon-render -j "${UDN_JOBS:-$(nproc)}"
"$build/renderer/undulon-render" --demo "$out"
