#!/usr/bin/env bash
# Builds Undulon.aex, the plug-in the host loads on 64-bit Windows, with mingw-w64: installs the missing Debian
# packages, cross-configures into build-win (or UDN_WINDOWS_BUILD_DIR) and builds the DLL in Release.
# UDN_JOBS limits the parallel compile jobs (default: every processor).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${UDN_WINDOWS_BUILD_DIR:-"$root/build-win"}
. "$root/tools/dev/lib.sh"
"$root/tools/dev/install_deps.sh"
udn_configure_windows "$build"
cmake --build "$build" -j "${UDN_JOBS:-$(nproc)}" --target Undulon
echo "built $build/host/Undulon.aex"
