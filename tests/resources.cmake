# The resources each deliverable carries, read from the built library. A deliverable is tested
# once its target carries its resources (m3u/resources.cmake, pls/resources.cmake attach them).
set(_resources_test_definitions "")
set(_resources_test_servers "")
foreach(_server IN ITEMS TALVIK talmora)
  if(TARGET ${_server})
    get_target_property(_compiled ${_server} READERS_RESOURCES)
    if(_compiled)
      string(TOUPPER ${_server} _upper)
      list(APPEND _resources_test_definitions RESOURCES_TEST_${_upper}="$<TARGET_FILE:${_server}>")
      list(APPEND _resources_test_servers ${_server})
    else()
      message(STATUS "resources_test: ${_server} carries no resources yet; its resources are not tested")
    endif()
  endif()
endforeach()

if(_resources_test_servers)
  readers_add_test(resources_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/resources_test.cpp LIBS storage)
  target_compile_definitions(resources_test PRIVATE ${_resources_test_definitions})
  add_dependencies(resources_test ${_resources_test_servers})
  if(WIN32)
    target_link_libraries(resources_test PRIVATE version)  # GetFileVersionInfo, VerQueryValue
  endif()
endif()
unset(_resources_test_definitions)
unset(_resources_test_servers)
unset(_server)
unset(_compiled)
unset(_upper)

# The stand-in's resource walk over .res files cut short or malformed (native only: on Windows the
# loader reads the resources, and no test feeds it a file of its own).
if(NOT WIN32)
  readers_add_test(resources_walk_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/resources_walk_test.cpp LIBS platform storage)
endif()
