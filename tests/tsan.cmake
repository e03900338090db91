# Loads on many threads at once, through the COM runtime and the registered libraries (native
# only: the files are replaced by rename while they are read, which Windows refuses for a file
# held open). Every test program whose behaviour is about threads carries the label "threads";
# the native-tsan preset runs those under the thread sanitizer.
if(NOT WIN32)
  readers_add_test(tsan_load_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tsan_load_test.cpp LIBS witness)
  target_compile_definitions(tsan_load_test PRIVATE FRAME_TEST_TALVIK_PATH="$<TARGET_FILE:TALVIK>"
    FRAME_TEST_TALMORA_PATH="$<TARGET_FILE:talmora>")
  add_dependencies(tsan_load_test TALVIK talmora)
endif()

# The programs whose tests run several threads: the platform's threads, the frame's first
# class-object request from two threads, the profile reader read while its file is replaced, and
# the loads above (load_threads_test, where it exists).
foreach(test platform_test frame_test profile_test tsan_load_test load_threads_test)
  if(TEST ${test})
    set_property(TEST ${test} APPEND PROPERTY LABELS threads)
  endif()
endforeach()
