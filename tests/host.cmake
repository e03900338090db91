# The host stand-in itself: what it records and the reference faults it names.
readers_add_test(host_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_test.cpp
  LIBS witness)
