# The libraries the build takes from the system, found here once for the whole build. One that is missing or
# unusable stops the configure with one line naming the Debian package that provides it; tools/dev/packages.txt
# lists them all, and tools/dev/install_deps.sh installs that list.

# Finds a CMake package (extra arguments go to find_package) or stops, naming what needs it and what to install.
macro(udn_require_package package debian_packages purpose)
  find_package(${package} ${ARGN} QUIET)
  if(NOT ${package}_FOUND)
    message(FATAL_ERROR "${package} was not found; ${purpose} needs it. Install the Debian package(s) "
      "${debian_packages} (bash tools/dev/install_deps.sh installs every package the build needs).")
  endif()
endmacro()

# Folders that other Debian packages provide, as CMake packages of libraries name them among their include
# folders without depending on those packages.
set(UDN_FOLDER_PACKAGES
  "/opencv4$" "libopencv-dev"
)

# Stops when an imported target names an include folder that does not exist: CMake would otherwise stop later,
# at generation, with a page about imported targets.
function(udn_require_include_folders target package)
  get_target_property(folders ${target} INTERFACE_INCLUDE_DIRECTORIES)
  if(NOT folders)
    return()
  endif()
  foreach(folder IN LISTS folders)
    if(folder MATCHES "^\\$<" OR EXISTS "${folder}")
      continue()
    endif()
    set(provider "the package that provides it")
    set(pairs ${UDN_FOLDER_PACKAGES})
    while(pairs)
      list(POP_FRONT pairs pattern debian)
      if(folder MATCHES "${pattern}")
        set(provider "the Debian package ${debian}")
        break()
      endif()
    endwhile()
    message(FATAL_ERROR "${package}'s CMake package (target ${target}) names the include folder ${folder}, "
      "which does not exist. Install ${provider} (it is in tools/dev/packages.txt).")
  endforeach()
endfunction()

find_package(Threads REQUIRED)

if(UNDULON_BUILD_TESTS)
  udn_require_package(GTest "googletest libgtest-dev libgmock-dev" "the tests (UNDULON_BUILD_TESTS)")
  # The GPU tests create real OpenCL contexts and buffers, as the host would.
  udn_require_package(OpenCL "ocl-icd-opencl-dev opencl-headers" "the GPU tests (UNDULON_BUILD_TESTS)")
endif()

if(UNDULON_BUILD_RENDER)
  udn_require_package(OpenImageIO "libopenimageio-dev" "undulon-render (UNDULON_BUILD_RENDER)" CONFIG)
  udn_require_include_folders(OpenImageIO::OpenImageIO OpenImageIO)
  # PNG image data: zlib inflates what the image library's writer stored, libdeflate compresses it.
  udn_require_package(ZLIB "zlib1g-dev" "undulon-render (UNDULON_BUILD_RENDER)")
  udn_require_package(PkgConfig "pkg-config" "finding libdeflate for undulon-render (UNDULON_BUILD_RENDER)")
  pkg_check_modules(LIBDEFLATE QUIET IMPORTED_TARGET libdeflate)
  if(NOT LIBDEFLATE_FOUND)
    message(FATAL_ERROR "libdeflate was not found; undulon-render (UNDULON_BUILD_RENDER) needs it. Install the "
      "Debian package libdeflate-dev (bash tools/dev/install_deps.sh installs every package the build needs).")
  endif()
  # WebP pixels with alpha: the image library's reader premultiplies them, libwebp decodes them as stored.
  pkg_check_modules(LIBWEBP QUIET IMPORTED_TARGET libwebp)
  if(NOT LIBWEBP_FOUND)
    message(FATAL_ERROR "libwebp was not found; undulon-render (UNDULON_BUILD_RENDER) needs it. Install the "
      "Debian package libwebp-dev (bash tools/dev/install_deps.sh installs every package the build needs).")
  endif()
endif()

if(UNDULON_BUILD_BENCH)
  udn_require_package(benchmark "libbenchmark-dev" "the benchmarks (UNDULON_BUILD_BENCH)")
endif()
