# Complete fault sweeps through the built deliverables and the storage object (native only: the
# faults are the stand-in's; under Wine the program skips its cases).
readers_add_test(fault_sweep_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/fault_sweep_test.cpp LIBS m3u_reader pls_reader witness)
target_compile_definitions(fault_sweep_test PRIVATE FRAME_TEST_TALVIK_PATH="$<TARGET_FILE:TALVIK>"
  FRAME_TEST_TALMORA_PATH="$<TARGET_FILE:talmora>")
add_dependencies(fault_sweep_test TALVIK talmora)
# Natively the program replaces C++ allocation with a countdown of its own (support/new_faults.h).
if(NOT WIN32)
  target_sources(fault_sweep_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support/new_faults.cpp)
endif()
