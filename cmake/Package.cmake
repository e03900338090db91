# What is installed, and the release package that CPack makes from it (scripts/package.sh).
#
# win32: one folder holding TALVIK.dll, talmora.dll, playlist-load.exe, README.md, LICENSE and
#        SHA256SUMS, the folder in which regsvr32 registers the readers; the ZIP package is it.
# native: the servers and the stand-in in lib/, playlist-load and readers-regsvr in bin/, the
#        README and the licence in share/doc/playlist-readers.
if(WIN32)
  set(_readers_bin .)
  set(_readers_lib .)
  set(_readers_doc .)
else()
  include(GNUInstallDirs)
  set(_readers_bin ${CMAKE_INSTALL_BINDIR})
  set(_readers_lib ${CMAKE_INSTALL_LIBDIR})
  set(_readers_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/playlist-readers)
endif()

# The import libraries that the linker makes beside each DLL are for no one.
install(TARGETS TALVIK talmora playlist-load
  RUNTIME DESTINATION ${_readers_bin}
  LIBRARY DESTINATION ${_readers_lib}
  ARCHIVE DESTINATION ${_readers_lib} EXCLUDE_FROM_ALL)
if(NOT WIN32)
  install(TARGETS standin readers-regsvr
    RUNTIME DESTINATION ${_readers_bin}
    LIBRARY DESTINATION ${_readers_lib})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${_readers_doc})

# The package: a ZIP of the installed files in one folder, stripped, with SHA256SUMS beside them
# and every time stamp the source's (cmake/package_stage.cmake), so that two builds of one commit
# give the same bytes.
set(CPACK_PACKAGE_NAME playlist-readers)
set(CPACK_PACKAGE_VENDOR "The playlist readers' authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Playlist readers for M3U, XPL and PLS: COM in-process servers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(WIN32)
  set(CPACK_SYSTEM_NAME win32)
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_stage.cmake)
set(CPACK_READERS_SOURCE_DATE_EPOCH ${READERS_SOURCE_DATE_EPOCH})
include(CPack)
