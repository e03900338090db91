# The Windows trees' part of the package (included by cmake/Package.cmake): what a host's
# developer gets (kit/) and README.txt, made at build time by kit.cmake (target package_kit), and
# package/msi-inputs.cmake, what msi.cmake and kit.cmake read: the product, and for each DLL the
# files its registration comes from, in this tree and (READERS_PACKAGE_X86_TREE) the 32-bit one.
set(READERS_PACKAGE_KIT ${PROJECT_BINARY_DIR}/package/kit)
set(READERS_PACKAGE_README ${PROJECT_BINARY_DIR}/package/README.txt)
set(_readers_inputs ${PROJECT_BINARY_DIR}/package/msi-inputs.cmake)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_readers_side x64)
else()
  set(_readers_side x86)
endif()

set(inputs "# Written by cmake/package/inputs.cmake at configure time.\n")
foreach(name IN ITEMS PRODUCT MANUFACTURER DESCRIPTION UPGRADE_CODE NAME)
  string(APPEND inputs "set(READERS_MSI_${name} \"${READERS_PACKAGE_${name}}\")\n")
endforeach()
string(APPEND inputs
  "set(READERS_MSI_VERSION \"${PROJECT_VERSION}\")\n"
  "set(READERS_MSI_SOURCE_DATE_EPOCH \"${READERS_SOURCE_DATE_EPOCH}\")\n"
  "set(READERS_MSI_DELIVERABLES \"${READERS_PACKAGE_DELIVERABLES}\")\n"
  "set(READERS_MSI_TOOLS \"playlist-load.exe\")\n"
  "set(READERS_MSI_DOCUMENTS \"README.txt;LICENSE\")\n"
  "set(READERS_MSI_INTERFACES_IDL \"${READERS_INTERFACES_IDL}\")\n"
  "set(READERS_MSI_HOST_INTERFACES \"${PROJECT_SOURCE_DIR}/storage/host_interfaces.h\")\n")
# The host's extension entry, as frame/extension_entry.h names it (read again when it changes).
file(READ ${PROJECT_SOURCE_DIR}/frame/extension_entry.h _readers_entry)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/frame/extension_entry.h)
if(NOT _readers_entry MATCHES "kTagInfoObjectsKey\\[\\] = \"([^\"]+)\";.*kExtensionsValue\\[\\] = \"([^\"]+)\";")
  message(FATAL_ERROR "frame/extension_entry.h: no extension entry's key and value")
endif()
string(REPLACE "\\\\" "\\" _readers_entry_key "${CMAKE_MATCH_1}")
string(REPLACE "\\" "\\\\" _readers_entry_key "${_readers_entry_key}")
string(APPEND inputs "set(READERS_MSI_EXTENSION_KEY \"${_readers_entry_key}\")\n"
  "set(READERS_MSI_EXTENSION_VALUE \"${CMAKE_MATCH_2}\")\n")
# What kit.cmake reads of each deliverable: its registry script, its IDL and its extensions.
set(_readers_kit_sources "")
foreach(name IN LISTS READERS_PACKAGE_DELIVERABLES)
  get_target_property(source ${name} SOURCE_DIR)
  get_target_property(binary ${name} BINARY_DIR)
  file(RELATIVE_PATH binary ${PROJECT_BINARY_DIR} ${binary})
  # The deliverable's folder holds its one IDL and its one list of extensions.
  file(GLOB idl ${source}/*.idl)
  file(GLOB extensions ${source}/*_extensions.h)
  list(LENGTH idl idls)
  list(LENGTH extensions lists)
  if(NOT idls EQUAL 1 OR NOT lists EQUAL 1)
    message(FATAL_ERROR "${source}: the package reads one *.idl and one *_extensions.h here, not ${idls} and ${lists}")
  endif()
  get_filename_component(idl_name "${idl}" NAME_WE)
  # readers_add_deliverable's registry script and type library, in each tree.
  set(trees ${_readers_side} ${PROJECT_BINARY_DIR})
  if(READERS_PACKAGE_X86_TREE)
    list(APPEND trees x86 ${READERS_PACKAGE_X86_TREE})
  endif()
  while(trees)
    list(POP_FRONT trees side tree)
    string(APPEND inputs
      "set(READERS_MSI_${name}_SCRIPT_${side} \"${tree}/${binary}/${name}_resources/${name}.rgs\")\n"
      "set(READERS_MSI_${name}_TYPE_LIBRARY_${side} \"${tree}/${binary}/${name}_resources/${idl_name}.tlb\")\n")
  endwhile()
  string(APPEND inputs "set(READERS_MSI_${name}_IDL \"${idl}\")\n"
    "set(READERS_MSI_${name}_EXTENSIONS \"${extensions}\")\n")
  list(APPEND _readers_kit_sources ${PROJECT_BINARY_DIR}/${binary}/${name}_resources/${name}.rgs ${idl} ${extensions})
endforeach()
file(WRITE ${_readers_inputs} "${inputs}")

list(JOIN READERS_IDL_INCLUDE_DIRS "|" _readers_idl_includes)
set(_readers_kit_files ${READERS_PACKAGE_KIT}/interfaces.idl ${READERS_PACKAGE_KIT}/interfaces.h
  ${READERS_PACKAGE_KIT}/playlist_readers.h)
add_custom_command(OUTPUT ${_readers_kit_files} ${READERS_PACKAGE_README}
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${_readers_inputs} -DSIDE=${_readers_side} -DWIDL=${WIDL}
          -DIDL_INCLUDES=${_readers_idl_includes} -DKIT=${READERS_PACKAGE_KIT}
          -DREADME_TEMPLATE=${CMAKE_CURRENT_LIST_DIR}/README.txt.in -DREADME=${READERS_PACKAGE_README}
          -P ${CMAKE_CURRENT_LIST_DIR}/kit.cmake
  DEPENDS ${_readers_kit_sources} ${READERS_INTERFACES_IDL} ${PROJECT_SOURCE_DIR}/storage/host_interfaces.h
          ${CMAKE_CURRENT_LIST_DIR}/kit.cmake
          ${CMAKE_CURRENT_LIST_DIR}/registration_source.cmake ${CMAKE_CURRENT_LIST_DIR}/README.txt.in
  COMMENT "Making the host developer's kit and README.txt"
  VERBATIM)
add_custom_target(package_kit ALL DEPENDS ${_readers_kit_files} ${READERS_PACKAGE_README})
foreach(name IN LISTS READERS_PACKAGE_DELIVERABLES)
  add_dependencies(package_kit ${name}_identifiers_header)
endforeach()
