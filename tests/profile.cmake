# The profile reader: its syntax, its file handling and, on Windows, its agreement with the
# platform's own reader.
readers_add_test(profile_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/profile_test.cpp
  LIBS profile)
