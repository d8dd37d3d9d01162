# Sanitizer builds for CI: UNDULON_SANITIZE lists the sanitizers applied to every target of the build, e.g.
# "address;undefined" or "thread". Leak checking comes with address on Linux. Kept out of release builds.
set_property(CACHE UNDULON_SANITIZE PROPERTY STRINGS "" "address;undefined" "address" "undefined" "thread")

set(UDN_SANITIZE_FLAGS "")
foreach(sanitizer IN LISTS UNDULON_SANITIZE)
  if(sanitizer STREQUAL "address")
    list(APPEND UDN_SANITIZE_FLAGS -fsanitize=address -fno-omit-frame-pointer)
  elseif(sanitizer STREQUAL "undefined")
    # float-cast-overflow is not part of "undefined" everywhere (GCC leaves it out); it is the check that catches
    # float-to-int conversions, whose out-of-range results differ between CPUs and GPUs.
    list(APPEND UDN_SANITIZE_FLAGS -fsanitize=undefined -fsanitize=float-cast-overflow)
  elseif(sanitizer STREQUAL "thread")
    list(APPEND UDN_SANITIZE_FLAGS -fsanitize=thread)
  else()
    message(FATAL_ERROR "UNDULON_SANITIZE: unknown sanitizer '${sanitizer}' (address, undefined, thread)")
  endif()
endforeach()

if("thread" IN_LIST UNDULON_SANITIZE AND "address" IN_LIST UNDULON_SANITIZE)
  message(FATAL_ERROR "UNDULON_SANITIZE: thread and address cannot run in one process")
endif()

if(UDN_SANITIZE_FLAGS)
  if(WIN32)
    message(FATAL_ERROR "UNDULON_SANITIZE is for the Linux test build")
  endif()
  # A finding must fail the test that hit it, not scroll past in its output.
  list(APPEND UDN_SANITIZE_FLAGS -fno-sanitize-recover=all)
  add_compile_options(${UDN_SANITIZE_FLAGS})
  add_link_options(${UDN_SANITIZE_FLAGS})
  message(STATUS "Sanitizers: ${UNDULON_SANITIZE}")
endif()

# The stand-in CUDA and OpenCL drivers play C libraries: the plug-in binds their entry points at run time
# through its own declarations, whose handle types the stand-ins spell as void*. A real driver carries no C++
# type information, so -fsanitize=function would only ever fire on the stand-ins; they are built without it.
# Every other check stays on for them, and all checks stay on for the plug-in's side of each call.
function(udn_sanitize_standin_drivers)
  foreach(dir standin/cuda standin/opencl)
    get_property(targets DIRECTORY "${PROJECT_SOURCE_DIR}/${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      target_compile_options(${target} PRIVATE -fno-sanitize=function)
    endforeach()
  endforeach()
endfunction()
if("undefined" IN_LIST UNDULON_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND UNDULON_BUILD_TESTS)
  cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL udn_sanitize_standin_drivers)
endif()

# ThreadSanitizer's runtime defines the global operator new, which the CPU tests replace to inject allocation
# failures; under it they link a version that cannot inject them (the test that needs it is not run there).
function(udn_tsan_cpu_tests)
  if(NOT TARGET udn_cpu_tests)
    return()
  endif()
  get_target_property(sources udn_cpu_tests SOURCES)
  list(TRANSFORM sources REPLACE "^FailingAllocation\\.cpp$" "FailingAllocationUnavailable.cpp")
  set_target_properties(udn_cpu_tests PROPERTIES SOURCES "${sources}")
endfunction()
if("thread" IN_LIST UNDULON_SANITIZE)
  cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL udn_tsan_cpu_tests)
endif()

# libFuzzer targets (clang only). Every library gets the fuzzer's coverage instrumentation so that the fuzzers
# are guided by our code, not only by their own entry functions; the targets themselves live in fuzz/.
if(UNDULON_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "UNDULON_BUILD_FUZZERS needs clang (libFuzzer)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
