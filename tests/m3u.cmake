readers_add_test(m3u_test SOURCES m3u_load_test.cpp LIBS m3u_reader witness)

# The double-byte line-end search, once as configured and once under ANSI code page 932.
readers_add_test(m3u_dbcs_test SOURCES m3u_dbcs_test.cpp LIBS m3u_reader witness)
readers_add_test_variant(m3u_dbcs_test_cp932 PROGRAM m3u_dbcs_test ACP 932)
