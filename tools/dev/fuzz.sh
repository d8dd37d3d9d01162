#!/usr/bin/env bash
# Builds the libFuzzer targets under AddressSanitizer and UndefinedBehaviorSanitizer and runs each over its
# committed seeds, then for UDN_FUZZ_SECONDS of fresh inputs (60 by default; the test script's fuzzing stage
# runs it that way, a soak by hand with e.g. UDN_FUZZ_SECONDS=600). Fails when any target finds a fault; its
# crash file lands in the build folder, to be added to the seeds once the fault is fixed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${UDN_BUILD_DIR:-"$root/build"}-fuzz
jobs=${UDN_JOBS:-2}
fuzz_seconds=${UDN_FUZZ_SECONDS:-60}
. "$root/tools/dev/lib.sh"

"$root/tools/dev/install_deps.sh"
udn_configure_sanitized "$dir" "address;undefined" -DUNDULON_BUILD_FUZZERS=ON
known=$(cmake --build "$dir" --target help)
fuzzers=()
for f in "$root"/fuzz/corpus/*/; do
  f="udn_fuzz_$(basename "$f")"
  if grep -q "^$f:" <<< "$known"; then fuzzers+=("$f"); else echo "-- $f is not part of this build"; fi
done
cmake --build "$dir" -j "$jobs" --target "${fuzzers[@]}"
result=0
for f in "${fuzzers[@]}"; do
  name=${f#udn_fuzz_}
  corpus="$dir/fuzz/work/$name"
  mkdir -p "$corpus"
  echo "-- $f: ${fuzz_seconds}s"
  # New inputs go to the scratch corpus; the committed seeds are only read.
  status=0
  "$dir/fuzz/$f" -max_total_time="$fuzz_seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$dir/fuzz/$name-" "$corpus" "$root/fuzz/corpus/$name" > "$dir/fuzz/$name.log" 2>&1 ||
    status=$?
  if [ "$status" -eq 0 ]; then
    grep -E '^(#[0-9]+ +(INITED|DONE)|stat::number_of_executed_units|stat::peak_rss_mb)' "$dir/fuzz/$name.log"
  else
    tail -n 60 "$dir/fuzz/$name.log"
    result=1
  fi
done
exit "$result"
