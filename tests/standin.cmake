# The platform as the system relies on it: the same tests run against the stand-in natively and
# against the real platform under Wine.
readers_add_test(platform_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/platform_memory_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform_variant_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform_codepage_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform_com_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform_registry_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform_threads_test.cpp
  LIBS platform)
# The same program with the other ANSI code pages the stand-in supports (under Wine: the locales
# that give them).
readers_add_test_variant(platform_test_acp1252 PROGRAM platform_test ACP 1252)
readers_add_test_variant(platform_test_acp932 PROGRAM platform_test ACP 932)
