# The Windows configuration of the Qt-free modules, cross-built with mingw-w64
# (see cmake/toolchains/mingw-w64-x86_64.cmake). Header-only and source-only
# libraries come from the Debian packages of the build machine; the libraries
# Windows lacks (Brotli, libyuv, libjpeg-turbo, Highway, libspng) are not
# cross-built, so the parts that need them stay with the full build.
if(NOT WIN32 OR MSVC)
  message(FATAL_ERROR "QORVEL_WINDOWS_CROSS needs the mingw-w64 toolchain file")
endif()

# nlohmann/json is header-only: a private include folder with just its headers,
# so the host's /usr/include never reaches the cross compiler.
set(_json_src /usr/include/nlohmann)
if(NOT EXISTS "${_json_src}/json.hpp")
  message(FATAL_ERROR "nlohmann/json.hpp not found (Debian package nlohmann-json3-dev)")
endif()
set(_json_inc "${CMAKE_BINARY_DIR}/cross-include")
file(MAKE_DIRECTORY "${_json_inc}")
file(CREATE_LINK "${_json_src}" "${_json_inc}/nlohmann" SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE "${_json_inc}")
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

# GoogleTest from its Debian source package.
set(QORVEL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
if(QORVEL_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory("${QORVEL_GTEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()

set(QORVEL_BUILD_BENCHMARKS OFF CACHE BOOL "" FORCE)
