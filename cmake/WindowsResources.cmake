# qorvel_windows_program(<target> [NAME <file name without .exe>])
# Makes a Windows program windowed (no console) and gives it the icon (group 32512, from icons/icon.ico), the
# version record of this project and the manifest (common controls 6,
# Windows 10, no elevation). The full program and the cross build's resource
# test share it.
function(qorvel_windows_program target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(R "" "NAME" "" ${ARGN})
  if(NOT R_NAME)
    set(R_NAME ${target})
  endif()
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  set(QORVEL_RC_NAME ${R_NAME})
  set(QORVEL_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(QORVEL_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(QORVEL_ICON_FILE "${CMAKE_SOURCE_DIR}/icons/icon.ico")
  set(_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}-resources")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/windows/qorvel.exe.manifest" "${_dir}/${R_NAME}.exe.manifest" @ONLY)
  if(MSVC)
    # The MSVC linker writes the manifest itself from the listed file.
    set(QORVEL_RC_MANIFEST "")
    target_sources(${target} PRIVATE "${_dir}/${R_NAME}.exe.manifest")
  else()
    # CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST
    set(QORVEL_RC_MANIFEST "1 24 \"${_dir}/${R_NAME}.exe.manifest\"")
  endif()
  configure_file("${CMAKE_SOURCE_DIR}/cmake/windows/qorvel.rc.in" "${_dir}/${R_NAME}.rc" @ONLY)
  target_sources(${target} PRIVATE "${_dir}/${R_NAME}.rc")
  set_property(SOURCE "${_dir}/${R_NAME}.rc" APPEND PROPERTY OBJECT_DEPENDS
               "${QORVEL_ICON_FILE}" "${_dir}/${R_NAME}.exe.manifest")
endfunction()
