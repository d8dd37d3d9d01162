# Fails the build when the OpenFX module exports anything but the two OpenFX entry points: a host resolves only
# those, and anything more (the C++ runtime's template instances) could bind to another plug-in's copy.
# Called with NM and MODULE.
execute_process(COMMAND "${NM}" -D --defined-only "${MODULE}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm could not read ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(found "")
foreach(line IN LISTS lines)
  # nm: value, type, name. Upper-case types are global.
  if(line MATCHES "^[0-9a-fA-F]* *([A-Z]) (.+)$")
    list(APPEND found "${CMAKE_MATCH_2}")
  endif()
endforeach()
list(SORT found)
if(NOT found STREQUAL "OfxGetNumberOfPlugins;OfxGetPlugin")
  message(FATAL_ERROR "${MODULE} exports ${found}; only OfxGetNumberOfPlugins and OfxGetPlugin may be exported")
endif()
