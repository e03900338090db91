# Registration of both deliverables: DllRegisterServer and DllUnregisterServer as the registry
# shows them afterwards, in-process (under Wine also through the platform's regsvr32); natively
# also registered by readers-regsvr in one process and loaded through the registry file in another.
function(_registration_deliverables target)
  target_compile_definitions(${target} PRIVATE FRAME_TEST_TALVIK_PATH="$<TARGET_FILE:TALVIK>")
  add_dependencies(${target} TALVIK)
  if(TARGET talmora)
    target_compile_definitions(${target} PRIVATE FRAME_TEST_TALMORA_PATH="$<TARGET_FILE:talmora>")
    add_dependencies(${target} talmora)
  endif()
endfunction()

readers_add_test(registration_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/registration_entries_test.cpp LIBS host)
_registration_deliverables(registration_test)

# Native only: under Wine the platform's regsvr32 is the other process (registration_test runs it),
# and the native registry lives in each process's memory unless STANDIN_REGISTRY names a file.
if(NOT WIN32)
  # tools/CMakeLists.txt adds the tool; a tree where it does not yet is given it here.
  if(NOT TARGET readers-regsvr)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tools/regsvr ${CMAKE_BINARY_DIR}/tools/regsvr)
  endif()
  set(tool $<TARGET_FILE:readers-regsvr>)
  set(talvik $<TARGET_FILE:TALVIK>)
  set(talmora "")
  if(TARGET talmora)
    set(talmora $<TARGET_FILE:talmora>)
  endif()

  # A registry file of its own, begun empty; both deliverables registered into it, then loaded by
  # another process, then unregistered.
  set(registry ${CMAKE_CURRENT_BINARY_DIR}/registration_process.reg)
  add_test(NAME registration_process_register
    COMMAND sh -c "rm -f \"$STANDIN_REGISTRY\" && for server in \"$@\"; do \"$0\" \"$server\" || exit 1; done"
            ${tool} ${talvik} ${talmora})
  add_test(NAME registration_process_unregister
    COMMAND sh -c "for server in \"$@\"; do \"$0\" /u \"$server\" || exit 1; done" ${tool} ${talvik} ${talmora})
  set_tests_properties(registration_process_register PROPERTIES FIXTURES_SETUP registration_process)
  set_tests_properties(registration_process_unregister PROPERTIES FIXTURES_CLEANUP registration_process)

  readers_add_test(registration_process_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/registration_process_test.cpp LIBS host)
  _registration_deliverables(registration_process_test)
  set_tests_properties(registration_process_test PROPERTIES FIXTURES_REQUIRED registration_process)
  foreach(test registration_process_register registration_process_test registration_process_unregister)
    set_tests_properties(${test} PROPERTIES ENVIRONMENT STANDIN_REGISTRY=${registry} TIMEOUT 300)
  endforeach()

  # readers-regsvr's exit status, as the platform's tool gives it: 1 wrong arguments, 3 a library
  # that cannot be loaded, 4 a library without the entry point.
  foreach(case "usage|1|" "no_library|3|${CMAKE_CURRENT_BINARY_DIR}/no-such-server.so"
               "no_entry_point|4|$<TARGET_FILE:standin>")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 name)
    list(GET case 1 status)
    list(SUBLIST case 2 -1 arguments)
    add_test(NAME registration_regsvr_${name}
      COMMAND sh -c "\"$0\" \"$@\"; test $? -eq ${status}" ${tool} ${arguments})
  endforeach()
endif()
