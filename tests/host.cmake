# The host stand-in itself: what it records and the reference faults it names.
readers_add_test(host_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_test.cpp
  LIBS witness)
# The host's track class supplied by its ProgID: each starting state, sessions side by side, the
# failures it reports.
readers_add_test(host_track_class_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_track_class_test.cpp
  LIBS witness)
