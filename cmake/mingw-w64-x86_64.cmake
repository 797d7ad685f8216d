# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix thread model).
# Everything is linked statically, so that the program needs no DLL beyond Windows' own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(LOGOCONV_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LOGOCONV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LOGOCONV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${LOGOCONV_MINGW_TRIPLET}-windres)
set(CMAKE_ASM_NASM_COMPILER nasm)

# Libraries built for Windows by scripts/build-windows.sh live under this prefix.
set(LOGOCONV_WIN_DEPS "" CACHE PATH "Prefix of the static Windows libraries")

set(CMAKE_FIND_ROOT_PATH /usr/${LOGOCONV_MINGW_TRIPLET})
if(LOGOCONV_WIN_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${LOGOCONV_WIN_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
