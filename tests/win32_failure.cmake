# Registration's failure paths in the real DLLs under Wine, through patched imports: win32 only.
if(NOT WIN32)
  return()
endif()
readers_add_test(win32_failure_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/win32_failure_test.cpp LIBS witness)
target_compile_definitions(win32_failure_test PRIVATE FRAME_TEST_TALVIK_PATH="$<TARGET_FILE:TALVIK>"
  FRAME_TEST_TALMORA_PATH="$<TARGET_FILE:talmora>")
add_dependencies(win32_failure_test TALVIK talmora)
