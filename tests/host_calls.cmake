# The host and runtime calls of each reader, in order, through the built deliverables.
readers_add_test(host_calls_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_calls_test.cpp LIBS witness)
target_compile_definitions(host_calls_test PRIVATE FRAME_TEST_TALVIK_PATH="$<TARGET_FILE:TALVIK>"
  FRAME_TEST_TALMORA_PATH="$<TARGET_FILE:talmora>")
add_dependencies(host_calls_test TALVIK talmora)
