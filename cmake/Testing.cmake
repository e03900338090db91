# GoogleTest for the tests, and helpers that add test programs run by ctest.
#
# Native: the machine's GoogleTest (find_package). Cross (win32, win64): GoogleTest built here from the
# sources Debian ships in /usr/src/googletest, linked statically like everything else; ctest runs
# each program under Wine (CMAKE_CROSSCOMPILING_EMULATOR, set here: the script scripts/wine-run). The fixture `wine_prefix` creates the build tree's prefix (build/win32/
# wineprefix, build/win64/wineprefix) once before any test; each run then gets a fresh copy of it, so that every test
# program starts from a new installation's registry and writes what it needs itself.
enable_testing()

if(CMAKE_CROSSCOMPILING)
  set(READERS_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources built for the cross target (Debian's package googletest)")
  if(NOT EXISTS ${READERS_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${READERS_GOOGLETEST_SOURCE_DIR}. "
      "Install Debian's googletest (scripts/test.sh does it).")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(BUILD_SHARED_LIBS OFF)
  # GoogleTest uses Windows' own threads on Windows; pthreads there is not its business.
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)

  add_subdirectory(${READERS_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  # Its headers are seen as system headers, as an installed GoogleTest's are.
  foreach(_readers_gtest_target gtest gtest_main gmock gmock_main)
    get_target_property(_readers_dirs ${_readers_gtest_target} INTERFACE_INCLUDE_DIRECTORIES)
    set_target_properties(${_readers_gtest_target} PROPERTIES
      INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${_readers_dirs}")
  endforeach()
  unset(_readers_dirs)
  unset(_readers_gtest_target)

  # Test programs run under Wine, in a prefix private to the build tree and of the build's own
  # kind: a 32-bit installation for win32, a 64-bit one for win64 (which also runs 32-bit
  # programs: the side-by-side tests use that).
  get_filename_component(READERS_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run" ABSOLUTE)
  set(READERS_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(READERS_WINEARCH win64)
  else()
    set(READERS_WINEARCH win32)
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR "${READERS_WINE_RUN};--arch;${READERS_WINEARCH};--prefix;${READERS_WINEPREFIX}")

  add_test(NAME wine_prefix COMMAND ${READERS_WINE_RUN} --arch ${READERS_WINEARCH} --prefix ${READERS_WINEPREFIX} --init)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 600)

  # Every program and DLL built needs nothing but system DLLs: no compiler runtime DLL.
  add_test(NAME win32_no_runtime_dlls
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/check-imports ${CMAKE_OBJDUMP} ${CMAKE_BINARY_DIR})
else()
  find_package(GTest REQUIRED)
endif()

# Every test program's run: a time limit so that a hung program cannot eat a CI run, and on
# win32 the Wine prefix and a fixed locale (LC_ALL=C.UTF-8: ANSI code page 1252, UTF-8 file
# names). Natively the stand-in's ANSI code page is its default (65001) unless a variant says.
function(_readers_test_properties name)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  if(CMAKE_CROSSCOMPILING)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix)
  endif()
endfunction()

# readers_add_test(NAME SOURCES ... LIBS ...): one GoogleTest program, registered with ctest.
function(readers_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gtest_main readers_warnings)
  add_test(NAME ${name} COMMAND ${name})
  _readers_test_properties(${name})
  if(CMAKE_CROSSCOMPILING)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "LC_ALL=C.UTF-8")
  endif()
endfunction()

# readers_add_test_variant(NAME PROGRAM <target> [ACP 932|1252] [ENV VAR=value...] [ARGS ...])
# One more ctest entry that runs an existing test program in another setting.
#   ACP   the ANSI code page the program sees. Natively the stand-in takes it from STANDIN_ACP;
#         under Wine it follows the locale: 932 is LC_ALL=ja_JP.UTF-8 (the locale must be
#         generated on the machine for non-ASCII file names: scripts/test.sh does it), 1252 is
#         LC_ALL=C.UTF-8. Wine cannot give 65001.
#   ENV   further environment for the run.
#   ARGS  arguments, for example --gtest_filter=Area.*
function(readers_add_test_variant name)
  cmake_parse_arguments(T "" "PROGRAM;ACP" "ENV;ARGS" ${ARGN})
  if(NOT T_PROGRAM)
    message(FATAL_ERROR "readers_add_test_variant(${name}): PROGRAM is required")
  endif()
  set(env ${T_ENV})
  if(CMAKE_CROSSCOMPILING)
    if(NOT T_ACP OR T_ACP STREQUAL "1252")
      list(PREPEND env "LC_ALL=C.UTF-8")
    elseif(T_ACP STREQUAL "932")
      list(PREPEND env "LC_ALL=ja_JP.UTF-8")
    else()
      message(FATAL_ERROR "readers_add_test_variant(${name}): ACP ${T_ACP} has no Wine locale")
    endif()
  elseif(T_ACP)
    list(PREPEND env "STANDIN_ACP=${T_ACP}")
  endif()
  add_test(NAME ${name} COMMAND ${T_PROGRAM} ${T_ARGS})
  _readers_test_properties(${name})
  if(env)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  endif()
endfunction()

# The variant mechanism itself: the ANSI code page a test program sees, by default and as a
# variant asks for it (cmake/probes/code_page_test.cpp).
readers_add_test(readers_code_page_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/probes/code_page_test.cpp LIBS platform)
if(CMAKE_CROSSCOMPILING)
  set_property(TEST readers_code_page_test APPEND PROPERTY ENVIRONMENT "READERS_EXPECTED_ACP=1252")
else()
  set_property(TEST readers_code_page_test APPEND PROPERTY ENVIRONMENT "READERS_EXPECTED_ACP=65001")
endif()
readers_add_test_variant(readers_code_page_test_932 PROGRAM readers_code_page_test ACP 932
  ENV READERS_EXPECTED_ACP=932)
