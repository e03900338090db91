# The layers the build enforces (cmake/Headers.cmake): each case preprocesses one include as the
# code of a target sees it, with that target's own include folders, and says whether the header
# is found. The product never sees the tests, the tools, a folder it does not link or another
# folder's private headers; what a target links it sees. An include that climbs out of its
# folder ("../") would pass by the include folders: no source of the tree has one. Natively only:
# the layers are the same on every target.
if(NOT CMAKE_CROSSCOMPILING)
  # target | include | seen or refused
  set(layer_cases
    "storage|storage/entry_cycle.h|seen"
    "storage|tests/support/load.h|refused"
    "storage|support/load.h|refused"
    "storage|frame/module.h|refused"
    "storage|platform/test_hooks.h|refused"
    "host|host/guarded.h|seen"
    "witness|host/objects.h|seen"
    "witness|host/guarded.h|refused"
    "m3u_reader|pls/pls_format.h|refused"
    "m3u_reader|tools/report.h|refused"
    "TALVIK|m3u/resource.h|seen"
    "TALVIK|frame/object_map.h|seen"
    "talmora|m3u/resource.h|refused"
    "talmora|platform/standin/resource_file.h|refused"
    "playlist_tool|witness/session.h|refused"
    "playlist_tool|frame/extension_entry.h|seen"
    "playlist_tool|frame/registration.h|refused"
    "profile|platform/native/standin.h|seen"
    "test_support|platform/standin/resource_file.h|seen"
    "test_support|platform/standin/registry_tree.h|refused"
    "test_support|tools/report.h|refused")
  set(layer_case_lines "")
  foreach(case IN LISTS layer_cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 target)
    # what the target's own code sees; of a library of headers only, what its users see
    get_target_property(type ${target} TYPE)
    set(property INCLUDE_DIRECTORIES)
    if(type STREQUAL "INTERFACE_LIBRARY")
      set(property INTERFACE_INCLUDE_DIRECTORIES)
    endif()
    list(APPEND layer_case_lines "${case}|$<JOIN:$<TARGET_PROPERTY:${target},${property}>,|>")
  endforeach()
  list(JOIN layer_case_lines "\n" layer_case_lines)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/layer_cases.txt CONTENT "${layer_case_lines}\n")
  add_test(NAME layers_test
    COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER}
            -DCASES=${CMAKE_CURRENT_BINARY_DIR}/layer_cases.txt
            -DPROBE=${CMAKE_CURRENT_BINARY_DIR}/layer_probe.cpp -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -P ${PROJECT_SOURCE_DIR}/cmake/probes/layers_check.cmake)
  set_tests_properties(layers_test PROPERTIES TIMEOUT 300)
endif()
