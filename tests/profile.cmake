# The profile reader: its syntax, its file handling and, on Windows, its agreement with the
# platform's own reader.
readers_add_test(profile_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/profile_test.cpp
  LIBS profile pls_reader)  # pls_reader for the value buffer the PLS reader reads into
# Again with a double-byte ANSI code page: names with lead bytes, and text kept as it is.
readers_add_test_variant(profile_test_932 PROGRAM profile_test ACP 932)
