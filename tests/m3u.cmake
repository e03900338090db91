readers_add_test(m3u_test SOURCES m3u_load_test.cpp LIBS m3u_reader host)

# The double-byte line-end search, once as configured and once under ANSI code page 932.
readers_add_test(m3u_dbcs_test SOURCES m3u_dbcs_test.cpp LIBS m3u_reader host)
add_test(NAME m3u_dbcs_test_cp932 COMMAND m3u_dbcs_test)
if(WIN32)
  set_tests_properties(m3u_dbcs_test_cp932 PROPERTIES ENVIRONMENT "LC_ALL=ja_JP.UTF-8")
else()
  set_tests_properties(m3u_dbcs_test_cp932 PROPERTIES ENVIRONMENT "STANDIN_ACP=932")
endif()
