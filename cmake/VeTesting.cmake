# ve_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [SERIAL])
# Builds one GoogleTest executable and registers its tests with CTest. SERIAL runs each of its
# tests with no other test beside it (tests whose timing the other core's load would upset).
find_package(GTest QUIET)
include(GoogleTest)

function(ve_add_gtest name)
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" RUN_SERIAL ${serial})
endfunction()

# ve_add_benchmark(<name> SOURCES <files...> [LIBS <targets...>])
function(ve_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()
