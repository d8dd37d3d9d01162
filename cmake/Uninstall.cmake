# `cmake -P <build>/uninstall.cmake` removes what `cmake --install` of that build put in place. The folders an
# install creates that belong to the project alone (not a host's folder that others share) are registered as
# they are declared, so that the uninstall removes them once it has emptied them; the script is written when the
# whole tree has been declared.

# udn_own_install_folder(<folder>): a folder, relative to the install prefix or absolute, that holds only what the
# project installs.
function(udn_own_install_folder folder)
  set_property(GLOBAL APPEND PROPERTY UDN_OWN_INSTALL_FOLDERS "${folder}")
endfunction()

function(udn_write_uninstall_script)
  get_property(UDN_OWN_INSTALL_FOLDERS GLOBAL PROPERTY UDN_OWN_INSTALL_FOLDERS)
  configure_file("${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake.in" "${PROJECT_BINARY_DIR}/uninstall.cmake" @ONLY)
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL udn_write_uninstall_script)
