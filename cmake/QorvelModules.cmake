# qorvel_add_modules()
# Adds every folder beside the calling CMakeLists.txt that has one of its own.
# The order does not matter: a module names the targets it links, and CMake
# builds each after what it needs; no module tests at configure time whether
# another one's target exists.
function(qorvel_add_modules)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
  list(SORT children)
  foreach(child IN LISTS children)
    get_filename_component(dir "${child}" DIRECTORY)
    add_subdirectory("${dir}")
  endforeach()
endfunction()
