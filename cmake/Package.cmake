# What is installed, and the release package that CPack makes from it (scripts/package.sh).
#
# Windows: the folder in which regsvr32 registers the readers, holding TALVIK.dll, talmora.dll and
#        playlist-load.exe (component `programs`), and README.txt, the short guide for Windows
#        users (made from cmake/package/README.txt.in), LICENSE and kit/, what a host's developer
#        needs (component `documents`: cmake/package/kit.cmake makes both).
# native: the servers and the stand-in in lib/, playlist-load and readers-regsvr in bin/, the
#        README and the licence in share/doc/playlist-readers.
#
# The release package (scripts/package.sh) holds both Windows builds: the 64-bit build's tree is
# configured with READERS_PACKAGE_X86_TREE naming the 32-bit build's, and its ZIP holds x86/ (the
# 32-bit programs), x64/ (the 64-bit ones), and README.txt, LICENSE, kit/ and SHA256SUMS beside
# them. Either tree alone packs a ZIP of its own build's folder. scripts/package.sh then makes
# the Windows Installer packages from the ZIP's files (cmake/package/msi.cmake), with the inputs
# this file writes to package/msi-inputs.cmake.
# The product, as the ZIP, the installers and Windows' list of installed programs name it. The
# upgrade code is the product's for good: every version and both architectures carry it, so that
# Windows Installer keeps one of them installed.
set(READERS_PACKAGE_NAME playlist-readers)
set(READERS_PACKAGE_PRODUCT "Playlist readers")
set(READERS_PACKAGE_MANUFACTURER "The playlist readers' authors")
set(READERS_PACKAGE_DESCRIPTION "Playlist readers for M3U, XPL and PLS: COM in-process servers")
set(READERS_PACKAGE_UPGRADE_CODE F8633214-4F2F-4738-8F2C-BEFF1E380BE0)
set(READERS_PACKAGE_X86_TREE "" CACHE PATH
  "The 32-bit Windows build tree whose programs the package's x86/ holds (the release package's win64 tree)")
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

# The DLLs the package holds, each registered by the installers as its registration says.
set(READERS_PACKAGE_DELIVERABLES TALVIK talmora)
# The import libraries that the linker makes beside each DLL are for no one.
install(TARGETS ${READERS_PACKAGE_DELIVERABLES} playlist-load
  RUNTIME DESTINATION ${_readers_bin} COMPONENT programs
  LIBRARY DESTINATION ${_readers_lib} COMPONENT programs
  ARCHIVE DESTINATION ${_readers_lib} COMPONENT import_libraries EXCLUDE_FROM_ALL)
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/package/inputs.cmake)
  install(FILES ${READERS_PACKAGE_README} ${PROJECT_SOURCE_DIR}/LICENSE
    DESTINATION ${_readers_doc} COMPONENT documents)
  install(DIRECTORY ${READERS_PACKAGE_KIT}/ DESTINATION ${_readers_doc}/kit COMPONENT documents)
else()
  install(TARGETS standin readers-regsvr
    RUNTIME DESTINATION ${_readers_bin} COMPONENT programs
    LIBRARY DESTINATION ${_readers_lib} COMPONENT programs)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
    DESTINATION ${_readers_doc} COMPONENT documents)
endif()

# The package: a ZIP of the installed files, stripped, with SHA256SUMS beside them
# and every time stamp the source's (cmake/package_stage.cmake), so that two builds of one commit
# give the same bytes.
set(CPACK_PACKAGE_NAME ${READERS_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "${READERS_PACKAGE_MANUFACTURER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${READERS_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(WIN32 AND READERS_PACKAGE_X86_TREE)
  set(CPACK_SYSTEM_NAME windows)
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${READERS_PACKAGE_X86_TREE};${PROJECT_NAME};programs;/x86"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};programs;/x64"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};documents;/")
elseif(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_SYSTEM_NAME win64)
elseif(WIN32)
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
