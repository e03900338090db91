# The command-line host: the reader lookup against registry entries the tests write, and, for each
# deliverable, playlists loaded through it by class identifier as the program loads them.
# Natively the built programs too (playlist-load and readers-regsvr, each run as a user runs it):
# the registry file they choose (and that a load writes none), the settings and arguments they
# refuse, readers-regsvr's loader reasons. Under Wine playlist-load.exe too: overlapping runs, and
# a name beyond the ANSI code page.
readers_add_test(tool_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tool_test.cpp LIBS playlist_tool)
target_compile_definitions(tool_test PRIVATE TOOL_TEST_TALVIK_PATH="$<TARGET_FILE:TALVIK>"
  TOOL_TEST_TALMORA_PATH="$<TARGET_FILE:talmora>")
target_compile_definitions(tool_test PRIVATE TOOL_TEST_PLAYLIST_LOAD="$<TARGET_FILE:playlist-load>")
add_dependencies(tool_test TALVIK talmora playlist-load)
if(NOT WIN32)
  target_compile_definitions(tool_test PRIVATE TOOL_TEST_REGSVR="$<TARGET_FILE:readers-regsvr>")
  add_dependencies(tool_test readers-regsvr)
  set_tests_properties(tool_test PROPERTIES TIMEOUT 600)
endif()
