# What every target of the project shares, declared once: the include root (paths are written from the top of the
# repository, "engine/UDNTypes.h") and the warnings of cmake/Warnings.cmake.
# udn_target(<target> [PUBLIC|PRIVATE|INTERFACE]) gives the include root with that visibility (PRIVATE when none
# is given); an INTERFACE library, which compiles nothing, takes the include root alone.
function(udn_target target)
  set(scope PRIVATE)
  if(ARGC GREATER 1)
    set(scope ${ARGV1})
  endif()
  target_include_directories(${target} ${scope} "${PROJECT_SOURCE_DIR}")
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    udn_warnings(${target})
  endif()
endfunction()
