#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test; then the farm path on a real Slurm
# (tools/dev/slurm_check.sh), the OpenFX plug-in in MLT's melt (tools/dev/mlt_host.sh), the host tests again
# against the alternative host interface layer, and the reliability stages: the whole suite under AddressSanitizer
# (with LeakSanitizer) and UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, and a bounded
# libFuzzer run of every fuzz target. Each stage says when it starts and how it ended; any failure fails the
# script, after the remaining stages have run. No finding is suppressed; what a stage leaves out is said where it
# is left out.
# UDN_QUICK=1 runs the normal build and tests only; UDN_FUZZ_SECONDS sets the time per fuzz target (60); UDN_JOBS
# the parallel build and test jobs (2).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${UDN_BUILD_DIR:-"$root/build"}
jobs=${UDN_JOBS:-2}
fuzz_seconds=${UDN_FUZZ_SECONDS:-60}
. "$root/tools/dev/lib.sh"

failed=()
stage() { printf '\n==== %s [%s]\n' "$1" "$(date -u +%H:%M:%S)"; }
stage_end() {  # name, status, seconds
  if [ "$2" -eq 0 ]; then
    printf '==== %s: passed (%ss)\n' "$1" "$3"
  else
    printf '==== %s: FAILED (%ss)\n' "$1" "$3"
    failed+=("$1")
  fi
}

# Runs one stage's commands in a subshell that stops at the first failing command.
run_stage() {  # name, function
  local name=$1 start status
  stage "$name"
  start=$SECONDS
  set +e
  ( set -e; "$2" )
  status=$?
  set -e
  stage_end "$name" "$status" $((SECONDS - start))
}

"$root/tools/dev/install_deps.sh"

# ---- A fresh Debian root (tools/dev/check_fresh.sh): a minimal Debian 12 root installs the listed packages with
# install_deps.sh and builds the plug-in, undulon-render and the demo, so a package missing from the list fails
# here even when this machine has it. Needs root. UDN_SKIP_FRESH=1 skips it; UDN_QUICK=1 leaves it out too.
fresh_root() { bash "$root/tools/dev/check_fresh.sh"; }
if [ "${UDN_QUICK:-0}" != 1 ] && [ "${UDN_SKIP_FRESH:-0}" != 1 ]; then
  run_stage "fresh Debian root" fresh_root
fi

# ---- Normal build and the whole test suite. Its ctest summary is repeated as the script's last line.
main_log=$(mktemp)
trap 'rm -f "$main_log"' EXIT
normal_tests() {
  udn_configure "$build"
  cmake --build "$build" -j "$jobs"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" 2>&1 | tee "$main_log"
  return "${PIPESTATUS[0]}"
}
run_stage "build and tests" normal_tests
if [ ${#failed[@]} -ne 0 ] && ! grep -q 'tests passed' "$main_log"; then
  echo "the normal build failed; no further stage runs" >&2
  exit 1
fi

# ---- The farm path on a real Slurm (tools/dev/slurm_check.sh): munged, slurmctld and slurmd for one node on
# loopback, a 48-frame render as 4 array tasks against one machine's, a cancelled task resumed with
# --skip-existing, the render threads of a task; about two minutes. Needs root and the normal build's renderer.
# UDN_SKIP_SLURM=1 skips it; UDN_QUICK=1 leaves it out too.
slurm_farm() { UDN_BUILD_DIR="$build" bash "$root/tools/dev/slurm_check.sh"; }
if [ "${UDN_QUICK:-0}" != 1 ] && [ "${UDN_SKIP_SLURM:-0}" != 1 ]; then
  run_stage "Slurm farm" slurm_farm
fi

# ---- The OpenFX plug-in in a real OpenFX host: tools/dev/mlt_host.sh builds MLT 7.40's melt with its openfx
# module once (kept in build-mlt/; a few minutes on two busy cores), then the ofx_host tests run it against the
# normal build's bundle and undulon-render. Without the MLT tarball beside the clone (shared/hosts/) the stage
# says so and passes. UDN_SKIP_OFX_HOST=1 skips it; UDN_QUICK=1 leaves it out too.
ofx_host() {
  bash "$root/tools/dev/mlt_host.sh"
  # Without melt, mlt_host.sh has said why (no tarball) and there is nothing to test.
  [ -x "$root/build-mlt/prefix/bin/melt" ] || return 0
  UDN_MLT_PREFIX="$root/build-mlt/prefix" ctest --test-dir "$build" --output-on-failure --no-tests=error -L ofx_host
}
if [ "${UDN_QUICK:-0}" != 1 ] && [ "${UDN_SKIP_OFX_HOST:-0}" != 1 ]; then
  run_stage "OpenFX host (MLT 7.40)" ofx_host
fi

# The Windows check cross-builds the DLL with mingw-w64, without sanitizers, and runs it under Wine; it belongs
# to the normal stage alone.
windows_check='windows_dll_build_and_run|WindowsDllTest\.|WindowsRowKernelTest\.|WindowsOfxTest\.'

# ---- The whole suite under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer.
address_undefined() {
  local dir="$build-asan"
  udn_configure_sanitized "$dir" "address;undefined"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" -E "$windows_check"
}

# ---- ThreadSanitizer over what runs threads: the worker pool and the CPU render, the log, the command tests
# (concurrent dynamic-flag queries and frames) and the stress test. The GPU tests are left out: real OpenCL
# (PoCL) runs uninstrumented worker threads whose synchronisation ThreadSanitizer cannot see. The one CPU test
# that injects allocation failures needs its own operator new, which ThreadSanitizer's runtime already defines.
tsan_targets=(udn_cpu_tests udn_diag_tests udn_host_tests udn_reliability_tests Undulon)
thread_sanitizer() {
  local dir="$build-tsan"
  udn_configure_sanitized "$dir" "thread"
  # The frei0r plug-in's tests run many instances at once; they exist when the frei0r header is installed.
  local known
  known=$(cmake --build "$dir" --target help)
  if grep -q '^udn_frei0r_tests:' <<< "$known"; then
    tsan_targets+=(udn_frei0r_tests)
  fi
  # The OpenFX plug-in's tests render several instances at once, on the host's threads and the shared pool.
  if grep -q '^udn_ofx_tests:' <<< "$known"; then
    tsan_targets+=(udn_ofx_tests undulon_ofx)
  fi
  cmake --build "$dir" -j "$jobs" --target "${tsan_targets[@]}"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" -E "_NOT_BUILT\$|RowBufferThatCannotBeAllocated|$windows_check"
}

# ---- libFuzzer: every target over its committed seeds, then fuzz_seconds of fresh inputs each.
fuzzing() {
  UDN_FUZZ_SECONDS=$fuzz_seconds bash "$root/tools/dev/fuzz.sh"
}

# ---- The plug-in, the stand-in host and the host tests built against the alternative host interface layer kept
# with the tests (the same names as host/interface/, other record layouts and values), in a tree of their own:
# shows that UNDULON_HOST_SDK_DIR swaps the layer and that nothing depends on ours. Only those targets are built.
# The layer's records, pixels aside, have more fields than ours, so one filled by position instead of by name fails
# to build; pixels filled by position get their channels mixed up, which the render tests see.
alternative_interface() {
  local dir="$build-altiface"
  udn_configure "$dir" "-DUNDULON_HOST_SDK_DIR=$root/tests/host_interface_alt" \
    -DCMAKE_CXX_FLAGS=-Werror=missing-field-initializers
  local targets=(Undulon udn_host_tests)
  local known
  known=$(cmake --build "$dir" --target help)
  for t in udn_host_gpu_tests udn_host_opencl_tests; do
    if grep -q "^$t:" <<< "$known"; then targets+=("$t"); fi
  done
  cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" -L '^host_interface$' -E '_NOT_BUILT$'
}

if [ "${UDN_QUICK:-0}" != 1 ]; then
  run_stage "alternative host interface layer" alternative_interface
  run_stage "address, leak and undefined-behaviour sanitizers" address_undefined
  run_stage "thread sanitizer" thread_sanitizer
  run_stage "fuzzing" fuzzing
fi

echo
if [ ${#failed[@]} -ne 0 ]; then
  printf 'FAILED stages: %s\n' "${failed[*]}"
else
  echo "every stage passed"
fi
grep -E '^[0-9]+% tests passed' "$main_log" | tail -1
[ ${#failed[@]} -eq 0 ]
