# Deployment values shared with the web build (config/deploy.json).
set(QORVEL_DEPLOY_JSON "${CMAKE_SOURCE_DIR}/config/deploy.json" CACHE FILEPATH "Deployment settings shared by shell and web")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QORVEL_DEPLOY_JSON}")
file(READ "${QORVEL_DEPLOY_JSON}" _deploy)
set(_deploy_keys API_BASE_URL WS_URL FALLBACK_BASE_URL MEDIA_URL VIDEO_PLATFORM_SCRIPT_URL
    VIDEO_PLATFORM_MAIN_HOST VIDEO_PLATFORM_SCRIPT_HOST VIDEO_PLATFORM_EMBED_HOST
    VIDEO_PLATFORM_THUMBNAIL_HOST FONT_STYLESHEET_HOST FONT_FILE_HOST)
set(_deploy_header "#pragma once\n// Generated from config/deploy.json by CMake.\nnamespace qorvel::deploy {\n")
foreach(key IN LISTS _deploy_keys)
  string(JSON value ERROR_VARIABLE _err GET "${_deploy}" ${key})
  if(_err)
    message(FATAL_ERROR "config/deploy.json: missing ${key}")
  endif()
  set(QORVEL_${key} "${value}")
  string(APPEND _deploy_header "inline constexpr char k${key}[] = \"${value}\";\n")
endforeach()
string(APPEND _deploy_header "inline constexpr char kTrustedUpdateOrigins[] = \"${TRUSTED_UPDATE_ORIGINS}\";\n")
string(APPEND _deploy_header "}  // namespace qorvel::deploy\n")
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/qorvel/deploy.h" CONTENT "${_deploy_header}")
