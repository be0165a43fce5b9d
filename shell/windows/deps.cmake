# The libraries the Windows build takes from Debian's source packages (fetched and unpacked by
# scripts/build-shell-windows into ZTV_WINDOWS_SOURCES): the Brotli decoder for the bundle,
# libsodium for the release signatures, libzip (on Debian's mingw zlib) for zipped installers.
# Only what the shell links is built: the Brotli decoder without its encoder, libsodium without its
# assembler, libzip without tools, crypto or the other compressors.
set(ZTV_WINDOWS_SOURCES "${ZTV_REPO_ROOT}/build/windows-deps/src" CACHE PATH
    "Folder holding brotli/, libsodium/ and libzip/ (Debian source packages)")
foreach(_package brotli libsodium libzip)
  if(NOT EXISTS "${ZTV_WINDOWS_SOURCES}/${_package}")
    message(FATAL_ERROR "${ZTV_WINDOWS_SOURCES}/${_package} is missing: scripts/build-shell-windows fetches it")
  endif()
endforeach()

# --- Brotli decoder -----------------------------------------------------------------------------
set(_brotli "${ZTV_WINDOWS_SOURCES}/brotli/c")
file(GLOB _brotli_sources CONFIGURE_DEPENDS "${_brotli}/common/*.c" "${_brotli}/dec/*.c")
add_library(ztv_win_brotlidec STATIC ${_brotli_sources})
target_include_directories(ztv_win_brotlidec SYSTEM PUBLIC "${_brotli}/include")
set_target_properties(ztv_win_brotlidec PROPERTIES C_STANDARD 99)

# --- libsodium ----------------------------------------------------------------------------------
# What its configure script would define for x86_64 Windows; the SIMD and assembler variants stay
# out (their files compile to nothing without the HAVE_* checks), the portable code is used.
set(_sodium "${ZTV_WINDOWS_SOURCES}/libsodium/src/libsodium")
file(GLOB_RECURSE _sodium_sources CONFIGURE_DEPENDS "${_sodium}/*.c")
set(VERSION 1.0.18)
set(SODIUM_LIBRARY_VERSION_MAJOR 10)
set(SODIUM_LIBRARY_VERSION_MINOR 3)
set(SODIUM_LIBRARY_MINIMAL_DEF "")
# Beside its siblings, which it includes by plain name (the unpacked package lives under build/).
configure_file("${_sodium}/include/sodium/version.h.in" "${_sodium}/include/sodium/version.h" @ONLY)
add_library(ztv_win_sodium STATIC ${_sodium_sources})
target_include_directories(ztv_win_sodium SYSTEM PUBLIC "${_sodium}/include")
target_include_directories(ztv_win_sodium PRIVATE "${_sodium}/include/sodium")
target_compile_definitions(ztv_win_sodium PUBLIC SODIUM_STATIC=1
  PRIVATE CONFIGURED=1 NATIVE_LITTLE_ENDIAN=1 HAVE_TI_MODE=1)
target_compile_options(ztv_win_sodium PRIVATE -w)
target_link_libraries(ztv_win_sodium PUBLIC advapi32)

# --- libzip (its own CMake, on zlib from libz-mingw-w64-dev) ------------------------------------
foreach(_off BUILD_SHARED_LIBS BUILD_TOOLS BUILD_REGRESS BUILD_EXAMPLES BUILD_DOC ENABLE_COMMONCRYPTO
             ENABLE_GNUTLS ENABLE_MBEDTLS ENABLE_OPENSSL ENABLE_WINDOWS_CRYPTO ENABLE_BZIP2
             ENABLE_LZMA ENABLE_ZSTD LIBZIP_DO_INSTALL)
  set(${_off} OFF CACHE BOOL "" FORCE)
endforeach()
set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
# The static zlib, not its DLL's import library: nothing but system DLLs may sit beside the program.
find_library(ZTV_ZLIB_STATIC NAMES libz.a REQUIRED)
set(ZLIB_LIBRARY_RELEASE "${ZTV_ZLIB_STATIC}" CACHE FILEPATH "" FORCE)
add_subdirectory("${ZTV_WINDOWS_SOURCES}/libzip" "${CMAKE_CURRENT_BINARY_DIR}/libzip" EXCLUDE_FROM_ALL SYSTEM)
target_compile_options(zip PRIVATE -w)

# --- Boost.JSON and Boost.URL: Debian's headers, compiled once each for the target --------------
# Only the boost/ folder of the host's include directory is made visible, never the host's C
# library headers around it.
set(_boost_root "${CMAKE_CURRENT_BINARY_DIR}/boost-include")
file(MAKE_DIRECTORY "${_boost_root}")
file(CREATE_LINK /usr/include/boost "${_boost_root}/boost" SYMBOLIC)
add_library(ztv_win_boost STATIC "${CMAKE_CURRENT_SOURCE_DIR}/windows/boost_sources.cpp")
target_include_directories(ztv_win_boost SYSTEM PUBLIC "${_boost_root}")
target_compile_definitions(ztv_win_boost PUBLIC BOOST_ALL_NO_LIB=1)
target_link_libraries(ztv_win_boost PUBLIC ws2_32)
add_library(Boost::json ALIAS ztv_win_boost)
add_library(Boost::url ALIAS ztv_win_boost)

# --- GoogleTest for the unit tests that run under Wine ------------------------------------------
if(ZTV_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_CURRENT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()
