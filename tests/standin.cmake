# The platform as the system relies on it: the same tests run against the stand-in natively and
# against the real platform under Wine.
readers_add_test(platform_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/platform_memory_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform_variant_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform_codepage_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform_com_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform_registry_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform_threads_test.cpp
  LIBS platform)
# The same program with the other ANSI code pages the stand-in supports (under Wine: the locales
# that give them).
readers_add_test_variant(platform_test_acp1252 PROGRAM platform_test ACP 1252)
readers_add_test_variant(platform_test_acp932 PROGRAM platform_test ACP 932)

# Libraries and in-process servers, with a probe server built here. Native only: the probe is a
# shared library of this platform, loaded through the stand-in's LoadLibraryA.
if(NOT WIN32)
  add_library(inproc_probe_server MODULE ${CMAKE_CURRENT_LIST_DIR}/inproc_probe_server.cpp)
  target_link_libraries(inproc_probe_server PRIVATE platform)
  set_target_properties(inproc_probe_server PROPERTIES CXX_VISIBILITY_PRESET hidden)
  # Its resources come from windres, as a deliverable's do; without windres the resource tests skip.
  find_program(STANDIN_TEST_WINDRES NAMES i686-w64-mingw32-windres x86_64-w64-mingw32-windres windres)
  if(STANDIN_TEST_WINDRES)
    set(probe_res ${CMAKE_CURRENT_BINARY_DIR}/inproc_probe_server.res)
    add_custom_command(OUTPUT ${probe_res}
      COMMAND ${STANDIN_TEST_WINDRES} -O res ${CMAKE_CURRENT_LIST_DIR}/inproc_probe_server.rc -o ${probe_res}
      DEPENDS ${CMAKE_CURRENT_LIST_DIR}/inproc_probe_server.rc)
    standin_embed_resources(inproc_probe_server ${probe_res})
  endif()
  readers_add_test(platform_inproc_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform_inproc_test.cpp LIBS platform)
  # The probe reports through a function the test program exports.
  set_target_properties(platform_inproc_test PROPERTIES ENABLE_EXPORTS ON)
  target_compile_definitions(platform_inproc_test PRIVATE STANDIN_PROBE_SERVER="$<TARGET_FILE:inproc_probe_server>"
    STANDIN_PROBE_RESOURCES=$<BOOL:${STANDIN_TEST_WINDRES}>)
  add_dependencies(platform_inproc_test inproc_probe_server)
endif()
