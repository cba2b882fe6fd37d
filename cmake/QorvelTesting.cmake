# qorvel_add_gtest(<name> SOURCES ... LIBS ... [LABELS ...] [FILTER <gtest filter>] [WINE_LOCK <name>])
# Builds a GoogleTest binary and registers each of its tests with CTest (those FILTER
# selects, when given), so a case that skips shows as skipped. Every case has a time limit
# (ctest's TIMEOUT: 120 s on Linux, 300 s under Wine). Under Wine the cases of
# one program run one after another; programs that name the same WINE_LOCK (their
# windows share Wine's desktop) run one after another too.
if(QORVEL_BUILD_TESTS)
  enable_testing()
  if(NOT QORVEL_WINDOWS_CROSS)
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()
if(QORVEL_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

function(qorvel_add_gtest name)
  if(NOT QORVEL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "FILTER;WINE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_link_libraries(${name} PRIVATE qorvel_test_support)
  set(filter "")
  if(T_FILTER)
    set(filter TEST_FILTER "${T_FILTER}")
  endif()
  if(CMAKE_CROSSCOMPILING)
    if(NOT T_WINE_LOCK)
      set(T_WINE_LOCK ${name})
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 ${filter}
                         PROPERTIES LABELS "unit;${T_LABELS}" TIMEOUT 300 RESOURCE_LOCK ${T_WINE_LOCK})
  else()
    # Tests that draw on or read the shared X screen must not run beside each other.
    set(lock "")
    if("x11" IN_LIST T_LABELS)
      set(lock RESOURCE_LOCK x11_screen)
    endif()
    # A case that hangs (on a server that does not answer, say) fails after its time limit.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${filter}
                         PROPERTIES LABELS "unit;${T_LABELS}" TIMEOUT 120 ${lock})
  endif()
endfunction()

# qorvel_add_benchmark(<name> SOURCES ... LIBS ...)
function(qorvel_add_benchmark name)
  if(NOT QORVEL_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
endfunction()
