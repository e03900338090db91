# The profile reader, one program from a file per area (profile_test.h holds what they share): its
# string and integer syntax, the encodings it reads, its buffer and arguments, the file a name
# denotes, when it reads a file, and one reading of a section asked key by key; on Windows, its
# agreement with the platform's own reader.
readers_add_test(profile_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/profile_string_syntax_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_integer_syntax_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_encodings_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_arguments_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_file_names_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_file_changes_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_section_test.cpp
  LIBS profile pls_reader)  # pls_reader for the value buffer the PLS reader reads into
# Again with a double-byte ANSI code page: names with lead bytes, and text kept as it is.
readers_add_test_variant(profile_test_932 PROGRAM profile_test ACP 932)
