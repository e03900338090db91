# Several threads loading at once, each with its own apartment and host, through both deliverables
# loaded by path.
readers_add_test(load_threads_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/load_threads_test.cpp LIBS witness)
target_compile_definitions(load_threads_test PRIVATE
  FRAME_TEST_TALVIK_PATH="$<TARGET_FILE:TALVIK>" FRAME_TEST_TALMORA_PATH="$<TARGET_FILE:talmora>")
add_dependencies(load_threads_test TALVIK talmora)
