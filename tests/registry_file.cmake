# The stand-in's registry file shared by processes (writers at once, a writer killed on the way,
# permissions, symbolic links, a batch of changes as one write) and kept whole (the lines it does
# not read, kept through a write). Native only: the file belongs to the stand-in.
if(NOT WIN32)
  readers_add_test(registry_file_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/registry_file_test.cpp LIBS platform)
endif()
