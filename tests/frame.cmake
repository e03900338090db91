# The frame's tests load the built deliverables by path, as a COM runtime does, and make their
# objects through the exports alone.
readers_add_test(frame_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/frame_load_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_module_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_object_test.cpp
  LIBS witness)
target_compile_definitions(frame_test PRIVATE FRAME_TEST_TALVIK_PATH="$<TARGET_FILE:TALVIK>"
  FRAME_TEST_TALMORA_PATH="$<TARGET_FILE:talmora>")
add_dependencies(frame_test TALVIK talmora)

# Each DLL as the loader sees it: ATL.DLL by ordinal, exactly its .def's exports.
if(WIN32)
  foreach(server TALVIK talmora)
    add_test(NAME frame_dll_${server}
      COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDLL=$<TARGET_FILE:${server}>
        -DDEFINITION=$<TARGET_PROPERTY:${server},READERS_DEFINITION>
        -P ${PROJECT_SOURCE_DIR}/frame/check_dll.cmake)
  endforeach()
endif()
