# The resources each deliverable carries, read from the built library.
readers_add_test(resources_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/resources_test.cpp LIBS storage)
# The project's version as project() gives it, the one place it is typed.
target_compile_definitions(resources_test PRIVATE
  RESOURCES_TEST_TALVIK="$<TARGET_FILE:TALVIK>" RESOURCES_TEST_TALMORA="$<TARGET_FILE:talmora>"
  RESOURCES_TEST_VERSION=${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${PROJECT_VERSION_TWEAK})
add_dependencies(resources_test TALVIK talmora)
if(WIN32)
  target_link_libraries(resources_test PRIVATE version)  # GetFileVersionInfo, VerQueryValue
endif()

# The stand-in's resource walk over .res files cut short or malformed (native only: on Windows the
# loader reads the resources, and no test feeds it a file of its own).
if(NOT WIN32)
  readers_add_test(resources_walk_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/resources_walk_test.cpp LIBS platform storage)
endif()
