#!/usr/bin/env bash
# Cross-builds Undulon.aex and the probe for Windows, runs the probe under Wine with a fresh prefix and natively
# against the Linux plug-in, and leaves everything the comparisons read in <check>/out:
#   native/, wine/       the probe's answer files
#   wine_temp/           the Wine user's temporary folder after the run (the plug-in's log lands there)
#   wine_kernel_NAME/    the probe's renders under Wine with UDN_ROW_KERNEL=NAME, for every row kernel and one
#                        name that is none (bogus)
#   wine_kernels_temp/   the Wine user's temporary folder after those runs as well
#   objdump.txt          the DLL's headers, imports and exports
#   ofx_native/, ofx_wine/  the OpenFX probe's answers and frames, against the Linux bundle and under Wine
#   ofx_objdump.txt      the OpenFX bundle's Windows binary: headers, imports and exports
# Exits 77 (skipped) with the reason in out/skipped.txt when mingw-w64 or Wine is missing.
# Usage: run_windows_check.sh <source root> <check folder> <native probe> <native plug-in> <support address>
#          <native OpenFX probe> <native OpenFX binary>
set -euo pipefail
root=$1 check=$2 native_probe=$3 native_plugin=$4 support_url=$5 native_ofx_probe=$6 native_ofx=$7
out=$check/out
build=$check/build
started=$(date +%s)

rm -rf "$out"
mkdir -p "$out/native" "$out/wine" "$out/wine_temp" "$out/ofx_native" "$out/ofx_wine"

missing=()
for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres x86_64-w64-mingw32-objdump wine winepath \
            wineserver; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "Windows check skipped: ${missing[*]} not installed (install mingw-w64 and wine)" | tee "$out/skipped.txt"
  exit 77
fi

# The build folder is kept between runs, so only what changed is rebuilt. Only the DLL and the probe are built.
cmake -S "$root/tests/windows/cross" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DUNDULON_SUPPORT_URL="$support_url" \
  >"$check/configure.log"
cmake --build "$build" -j2 --target Undulon udn_host_probe undulon_ofx udn_ofx_probe
dll=$build/undulon/host/Undulon.aex
probe=$build/tests/windows/udn-host-probe.exe
ofx=$build/undulon/ofx/Undulon.ofx.bundle/Contents/Win64/Undulon.ofx
ofx_probe=$build/tests/windows/udn-ofx-probe.exe
echo "built in $(( $(date +%s) - started )) s: $dll ($(stat -c %s "$dll") bytes)"

x86_64-w64-mingw32-objdump -p "$dll" >"$out/objdump.txt"
x86_64-w64-mingw32-objdump -p "$ofx" >"$out/ofx_objdump.txt"

"$native_probe" "$native_plugin" "$out/native" --render
"$native_ofx_probe" "$native_ofx" "$out/ofx_native"

# Windows paths on Wine's Z: drive, which maps the Unix root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

prefix=$(mktemp -d "${TMPDIR:-/tmp}/undulon-wine.XXXXXX")
cleanup() {
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all
# A machine without GPU libraries: Wine's own OpenCL bridge (to the host's runtime) and any CUDA library are
# switched off, so the plug-in finds neither "OpenCL.dll" nor "nvcuda.dll".
export WINEDLLOVERRIDES="opencl,nvcuda="
wine_started=$(date +%s)
wine "$probe" "$(windows_path "$dll")" "$(windows_path "$out/wine")" --render --gpu
echo "ran under Wine in $(( $(date +%s) - wine_started )) s (prefix created on first start)"
wine "$ofx_probe" "$(windows_path "$ofx")" "$(windows_path "$out/ofx_wine")"

# Copy the Wine user's temporary folder, as the probe saw it, out of the prefix before it is removed.
temp=$(sed -n 's/^TEMP=//p' "$out/wine/environment.txt" | tr -d '\r')
if [ -n "$temp" ]; then
  unix_temp=$(winepath -u "$temp" | tr -d '\r')
  if [ -d "$unix_temp" ]; then
    cp -R "$unix_temp/." "$out/wine_temp/"
  fi
fi
# The CPU renders once more through each row kernel by name, and with a name that is none, which the plug-in
# must log once and then render with its fastest kernel.
kernels_started=$(date +%s)
for kernel in sse2 avx2 avx2-256 avx512 bogus; do
  mkdir -p "$out/wine_kernel_$kernel"
  UDN_ROW_KERNEL=$kernel wine "$probe" "$(windows_path "$dll")" "$(windows_path "$out/wine_kernel_$kernel")" --render
done
mkdir -p "$out/wine_kernels_temp"
if [ -n "$temp" ] && [ -d "$unix_temp" ]; then
  cp -R "$unix_temp/." "$out/wine_kernels_temp/"
fi
echo "rendered through each row kernel under Wine in $(( $(date +%s) - kernels_started )) s"

echo "Windows check done in $(( $(date +%s) - started )) s"
