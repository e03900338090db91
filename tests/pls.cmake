readers_add_test(pls_test SOURCES pls_load_test.cpp LIBS pls_reader witness)
