# cmake -DMANIFEST=<msi-inputs.cmake> -DSIDE=x86|x64 -DWIDL=<widl> -DIDL_INCLUDES=<dir>|<dir>
#       -DKIT=<folder> -DREADME_TEMPLATE=<README.txt.in> -DREADME=<README.txt> -P kit.cmake
# Makes what the package gives a host's developer, from the files the DLLs are made from
# (registration_source.cmake), in KIT: interfaces.idl (the IDL both type libraries import),
# interfaces.h (widl's C/C++ header of it) and playlist_readers.h (each class's CLSID and ProgIDs,
# each type library's LIBID); and README, the Windows users' guide, from README_TEMPLATE with the
# same identifiers, with CR LF line ends.
cmake_minimum_required(VERSION 3.24)
include(${CMAKE_CURRENT_LIST_DIR}/registration_source.cmake)
include(${MANIFEST})

file(MAKE_DIRECTORY "${KIT}")
file(COPY_FILE "${READERS_MSI_INTERFACES_IDL}" "${KIT}/interfaces.idl" ONLY_IF_DIFFERENT)
# widl names the IDL as given and includes the header of each import: run where the IDL is, and
# leave out stdole2's, which has no header (the IDL imports it for its types only).
string(REPLACE "|" ";" includes "${IDL_INCLUDES}")
set(include_options "")
foreach(dir IN LISTS includes)
  list(APPEND include_options -I "${dir}")
endforeach()
get_filename_component(idl_dir "${READERS_MSI_INTERFACES_IDL}" DIRECTORY)
get_filename_component(idl_name "${READERS_MSI_INTERFACES_IDL}" NAME)
execute_process(COMMAND "${WIDL}" -h --nostdinc ${include_options} -o "${KIT}/interfaces.h.new" "${idl_name}"
  WORKING_DIRECTORY "${idl_dir}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "kit.cmake: widl could not make interfaces.h")
endif()
file(READ "${KIT}/interfaces.h.new" header)
file(REMOVE "${KIT}/interfaces.h.new")
string(REPLACE "#include <stdole2.h>\n" "" header "${header}")
file(WRITE "${KIT}/interfaces.h" "${header}")

readers_read_interfaces("${READERS_MSI_INTERFACES_IDL}" interfaces)
string(CONCAT ids "/* Each reader's class, its ProgIDs and its type library. Made by the build from the\n"
        "   registration the DLLs carry; do not edit. Include <initguid.h> first in one source file\n"
        "   to define the GUIDs there. The interfaces and their IIDs: interfaces.h. */\n"
        "#ifndef PLAYLIST_READERS_H\n#define PLAYLIST_READERS_H\n\n#include \"interfaces.h\"\n")
set(classes "")
set(removal "")
foreach(name IN LISTS READERS_MSI_DELIVERABLES)
  readers_read_class("${READERS_MSI_${name}_SCRIPT_${SIDE}}" script)
  readers_read_extensions("${READERS_MSI_${name}_EXTENSIONS}" extensions)
  readers_read_library("${READERS_MSI_${name}_IDL}" library)
  string(REGEX REPLACE " Class$" "" class "${script_DESCRIPTION}")
  readers_guid_parts("${script_CLSID}" clsid)
  readers_guid_parts("${script_LIBID}" libid)
  string(APPEND ids "\n/* ${name}.dll, for ${extensions} */\n"
    "DEFINE_GUID(CLSID_${class}, ${clsid});\n"
    "DEFINE_GUID(LIBID_${library_NAME}, ${libid});\n"
    "#define PROGID_${class} L\"${script_PROGID}\"\n"
    "#define VERSION_INDEPENDENT_PROGID_${class} L\"${script_VERSION_INDEPENDENT_PROGID}\"\n")
  string(APPEND classes
    "  ${name}.dll reads ${extensions}\n"
    "    class    ${class} ${script_CLSID}\n"
    "    ProgIDs  ${script_PROGID}, ${script_VERSION_INDEPENDENT_PROGID}\n"
    "    library  ${library_HELPSTRING} ${script_LIBID}\n")
  foreach(view 64 32)
    string(APPEND removal "  reg delete \"HKLM\\${READERS_MSI_EXTENSION_KEY}\\${script_CLSID}\" /reg:${view} /f\n")
  endforeach()
endforeach()
string(APPEND ids "\n#endif\n")
file(WRITE "${KIT}/playlist_readers.h" "${ids}")

set(README_INTERFACES "")
foreach(interface IN LISTS interfaces_NAMES)
  string(APPEND README_INTERFACES "  IID ${interfaces_${interface}_IID}  ${interface}\n")
endforeach()
string(REGEX REPLACE "\n$" "" README_INTERFACES "${README_INTERFACES}")
# What the readers call on the host, as storage/host_interfaces.h declares it: the track class by
# its ProgID and its interface by its IID (the one host identifier the readers pass), the others
# by their place.
file(READ "${READERS_MSI_HOST_INTERFACES}" host)
if(NOT host MATCHES "kTrackProgId\\[\\] = OLESTR\\(\"([^\"]+)\"\\)")
  message(FATAL_ERROR "kit.cmake: ${READERS_MSI_HOST_INTERFACES} names no track class")
endif()
set(README_TRACK_PROGID "${CMAKE_MATCH_1}")
if(NOT host MATCHES "IID_ITrackInfo = {0x([0-9A-Fa-f]+), 0x([0-9A-Fa-f]+), 0x([0-9A-Fa-f]+), {([^}]+)}}")
  message(FATAL_ERROR "kit.cmake: ${READERS_MSI_HOST_INTERFACES} names no ITrackInfo")
endif()
set(iid "${CMAKE_MATCH_1}-${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-")
string(REGEX REPLACE "0x|[ ,]" "" bytes "${CMAKE_MATCH_4}")
string(LENGTH "${bytes}" length)
if(NOT length EQUAL 16)
  message(FATAL_ERROR "kit.cmake: ITrackInfo's last eight bytes are not written as 0xHH each")
endif()
string(SUBSTRING "${bytes}" 0 4 clock)
string(SUBSTRING "${bytes}" 4 -1 node)
string(TOUPPER "{${iid}${clock}-${node}}" README_TRACK_IID)
string(REGEX REPLACE "\n$" "" README_CLASSES "${classes}")
set(README_EXTENSION_REMOVAL "${removal}")
set(README_VERSION "${READERS_MSI_VERSION}")
set(README_EXTENSION_KEY "${READERS_MSI_EXTENSION_KEY}")
set(README_EXTENSION_VALUE "${READERS_MSI_EXTENSION_VALUE}")
set(README_PACKAGE "${READERS_MSI_NAME}-${READERS_MSI_VERSION}")
file(READ "${README_TEMPLATE}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(CONFIGURE "${text}" text @ONLY)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${README}" "${text}")
