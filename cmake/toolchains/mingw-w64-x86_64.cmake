# Cross build for 64-bit Windows with Debian's mingw-w64. The posix thread model is used because std::thread
# and std::mutex need it with this compiler; everything is linked statically so that the plug-in imports only
# system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(UDN_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${UDN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${UDN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${UDN_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${UDN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
