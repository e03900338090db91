# The command-line host, one program from a file per area (tool_test.h holds what they share): the
# extension of a path and the reader lookup against registry entries the tests write; for each
# deliverable, playlists loaded through it by class identifier as the program loads them; what
# text output escapes; the command line. Natively the built programs too (playlist-load and
# readers-regsvr, each run as a user runs it): the registry file they choose (and that a load
# writes none), the settings and arguments they refuse, readers-regsvr's loader reasons. Under Wine
# playlist-load.exe too: overlapping runs, and a name beyond the ANSI code page.
set(tool_test_sources
  ${CMAKE_CURRENT_LIST_DIR}/tool_extension_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tool_reader_lookup_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tool_load_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tool_readable_text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tool_command_line_test.cpp)
if(WIN32)
  list(APPEND tool_test_sources ${CMAKE_CURRENT_LIST_DIR}/tool_started_program_test.cpp)
else()
  list(APPEND tool_test_sources ${CMAKE_CURRENT_LIST_DIR}/tool_programs_test.cpp)
endif()
readers_add_test(tool_test SOURCES ${tool_test_sources} LIBS playlist_tool)
target_compile_definitions(tool_test PRIVATE TOOL_TEST_TALVIK_PATH="$<TARGET_FILE:TALVIK>"
  TOOL_TEST_TALMORA_PATH="$<TARGET_FILE:talmora>")
target_compile_definitions(tool_test PRIVATE TOOL_TEST_PLAYLIST_LOAD="$<TARGET_FILE:playlist-load>")
add_dependencies(tool_test TALVIK talmora playlist-load)
if(NOT WIN32)
  target_compile_definitions(tool_test PRIVATE TOOL_TEST_REGSVR="$<TARGET_FILE:readers-regsvr>"
    TOOL_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(tool_test readers-regsvr)
  set_tests_properties(tool_test PROPERTIES TIMEOUT 600)
endif()
