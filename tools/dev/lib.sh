# Sourced by the dev scripts: the one configure line of every build tree they make, and the sanitizers' run-time
# options. Each script keeps its own build folder and targets; what a tree is built with is said here once.
udn_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# udn_configure DIR [CMAKE_ARGUMENTS...]: the native build with Ninja in RelWithDebInfo, plus the caller's options.
udn_configure() {
  local dir=$1
  shift
  cmake -S "$udn_root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}

# udn_configure_sanitized DIR SANITIZERS [CMAKE_ARGUMENTS...]: the same with clang and UNDULON_SANITIZE (e.g.
# "address;undefined" or "thread").
udn_configure_sanitized() {
  local dir=$1 sanitizers=$2
  shift 2
  udn_configure "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "-DUNDULON_SANITIZE=$sanitizers" "$@"
}

# udn_configure_windows DIR: the 64-bit Windows DLL, cross-built with mingw-w64 in Release.
udn_configure_windows() {
  cmake -S "$udn_root" -B "$1" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$udn_root/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release
}

# Every sanitizer finding ends its program with a failure; leak checking is part of AddressSanitizer on Linux. A
# value already in the environment wins.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
