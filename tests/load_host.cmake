# What both readers' loads do when the host fails them, one table over both formats.
readers_add_test(load_host_test SOURCES load_host_test.cpp LIBS m3u_reader pls_reader witness)
