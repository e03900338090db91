# The command-line host: the reader lookup against registry entries the tests write, and, for each
# deliverable, playlists loaded through it by class identifier as the program loads them.
readers_add_test(tool_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tool_test.cpp LIBS playlist_tool)
target_compile_definitions(tool_test PRIVATE TOOL_TEST_TALVIK_PATH="$<TARGET_FILE:TALVIK>"
  TOOL_TEST_TALMORA_PATH="$<TARGET_FILE:talmora>")
add_dependencies(tool_test TALVIK talmora)
