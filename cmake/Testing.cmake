# GoogleTest for the tests, and a helper that adds one test program run by ctest.
enable_testing()
find_package(GTest REQUIRED)

# readers_add_test(NAME SOURCES ... LIBS ...): one GoogleTest program, registered with ctest.
function(readers_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
endfunction()
