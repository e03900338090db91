readers_add_test(storage_test SOURCES storage_string_test.cpp LIBS storage)
