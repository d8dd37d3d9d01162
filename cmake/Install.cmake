# `cmake -P <build>/uninstall.cmake` removes what `cmake --install` of that build put in place, as its manifests
# (install_manifest*.txt) list it. CMake lists the files it installs; the folders an install makes for them are
# listed too, so that the uninstall can remove them once it has emptied them and leave every folder that was
# there before.

# udn_install_folders(<component> <destination>...): the install of <component> lists, in its manifest, each
# folder that it is about to make for these destinations (relative to the install prefix, or absolute). Declared
# before the component's install rules, so that it sees the folders as they were.
function(udn_install_folders component)
  foreach(destination IN LISTS ARGN)
    install(CODE "
      # A staged install (DESTDIR, for a package) makes folders of the stage, not of this machine: none listed.
      if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
        set(udn_folder [==[${destination}]==])
        if(NOT IS_ABSOLUTE \"\${udn_folder}\")
          set(udn_folder \"\${CMAKE_INSTALL_PREFIX}/\${udn_folder}\")
        endif()
        cmake_path(NORMAL_PATH udn_folder)
        string(REGEX REPLACE \"(.)/$\" \"\\\\1\" udn_folder \"\${udn_folder}\")
        # The install script runs under no policies, hence list(FIND) rather than IN_LIST.
        while(NOT EXISTS \"\${udn_folder}\")
          list(FIND CMAKE_INSTALL_MANIFEST_FILES \"\${udn_folder}\" udn_listed)
          if(NOT udn_listed EQUAL -1)
            break()
          endif()
          list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${udn_folder}\")
          cmake_path(GET udn_folder PARENT_PATH udn_folder)
        endwhile()
      endif()"
      COMPONENT ${component})
  endforeach()
endfunction()

configure_file("${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake" "${PROJECT_BINARY_DIR}/uninstall.cmake" COPYONLY)
