# The deliverables, each declared by its own folder through readers_add_deliverable(), and the
# identifiers that widl makes from the IDL for the code.
#
# readers_add_deliverable(<name> READER <library> MODULE <source> DEFINITION <.def> IDL <.idl>
#                         IDENTIFIERS <header> PROGID <ProgID> [PROGRAMMABLE])
# makes the in-process server <name>.dll (<name>.so natively: the same name, so that a registry
# entry names either alike) from the frame, the storage object, READER and the module source:
#   - its type library, made by widl from IDL (which imports storage/interfaces.idl);
#   - the header IDENTIFIERS (as the code includes it, e.g. m3u/talvik_ids.h): the class and
#     library identifiers that IDL declares, and the class's ProgIDs PROGID_<class> (PROGID, with
#     its version: Maker.Class.1) and VERSION_INDEPENDENT_PROGID_<class> (without it), reached
#     through the interface library <name>_identifiers;
#   - its registry script <name>.rgs, made from frame/templates/server.rgs.in with the same class,
#     library and ProgIDs; PROGRAMMABLE marks the class Programmable;
#   - its resources, in <idl name>.rc, made from frame/templates/server.rc.in with the name and
#     the project's version: the registry script as REGISTRY <NAME>_REGISTRY_SCRIPT, the type
#     library, the string table and the version block, numbered by the folder's resource.h. On
#     win32 windres compiles them into an object linked into the resource section; natively into
#     a .res file that standin_embed_resources links in, where the stand-in's FindResource reads it;
#   - the exports DEFINITION lists, undecorated; natively DllMain too, through which the stand-in
#     delivers process attach and detach, and the embedded resources.
# Both targets need widl (Debian's mingw-w64-tools) and windres (binutils-mingw-w64-i686, or
# -x86-64 for win64), and the mingw-w64 C compiler beside windres (gcc-mingw-w64-i686-posix, or
# -x86-64-posix) as its preprocessor: the .rc files include the Windows resource header
# winresrc.h, which the system's gcc does not have. faketime (Debian's faketime) makes the type
# libraries reproducible. scripts/install.sh installs them.

find_program(WIDL NAMES i686-w64-mingw32-widl x86_64-w64-mingw32-widl widl
  DOC "IDL compiler for the type libraries (Debian's mingw-w64-tools)")
# A Windows target's resources are for its own machine: the toolchain's windres.
if(WIN32 AND CMAKE_RC_COMPILER)
  set(READERS_WINDRES ${CMAKE_RC_COMPILER})
else()
  find_program(READERS_WINDRES NAMES i686-w64-mingw32-windres x86_64-w64-mingw32-windres windres
    DOC "Resource compiler for the deliverables' .rc files (Debian's binutils-mingw-w64-i686)")
endif()
find_program(READERS_FAKETIME NAMES faketime
  DOC "Runs widl at a fixed time, so that the type libraries are reproducible (Debian's faketime)")
if(NOT WIDL OR NOT READERS_WINDRES)
  message(FATAL_ERROR "The deliverables' resources need widl and windres: install Debian's "
    "mingw-w64-tools and binutils-mingw-w64-i686 (scripts/test.sh does it).")
endif()
# The C compiler of windres's own prefix (i686-w64-mingw32-gcc for i686-w64-mingw32-windres),
# named to windres rather than left to its search, which falls back to the system's gcc and
# then fails on winresrc.h. The arguments are the ones windres gives its default preprocessor.
get_filename_component(_readers_windres_name ${READERS_WINDRES} NAME)
string(REGEX REPLACE "windres$" "gcc" _readers_rc_cpp_name ${_readers_windres_name})
find_program(READERS_RC_PREPROCESSOR NAMES ${_readers_rc_cpp_name}
  DOC "windres's C preprocessor, with the Windows headers (Debian's gcc-mingw-w64-i686-posix)")
if(NOT READERS_RC_PREPROCESSOR OR _readers_rc_cpp_name STREQUAL "gcc")
  message(FATAL_ERROR "windres preprocesses the .rc files with the mingw-w64 C compiler "
    "(${_readers_rc_cpp_name} with the Windows headers): install Debian's "
    "gcc-mingw-w64-i686-posix (scripts/test.sh does it).")
endif()
set(READERS_WINDRES_PREPROCESS --preprocessor=${READERS_RC_PREPROCESSOR}
  --preprocessor-arg=-E --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED)

# The type libraries' system kind: SYS_WIN64 for the 64-bit DLLs (8-byte offsets in the library's
# tables, registered under TypeLib\{LIBID}\1.0\0\win64), SYS_WIN32 for the 32-bit DLLs and for
# the stand-in, which keeps one registry view.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(READERS_WIDL_SYSTEM --win64)
else()
  set(READERS_WIDL_SYSTEM --win32)
endif()

set(READERS_IDL_INCLUDE_DIRS ${PROJECT_SOURCE_DIR}/platform/idl ${PROJECT_SOURCE_DIR}/storage)
set(READERS_STDOLE_IDL ${PROJECT_SOURCE_DIR}/platform/idl/stdole2.idl)
set(READERS_INTERFACES_IDL ${PROJECT_SOURCE_DIR}/storage/interfaces.idl)
set(READERS_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
set(_readers_identifiers_script ${CMAKE_CURRENT_LIST_DIR}/idl_identifiers.cmake)
set(_readers_script_template ${PROJECT_SOURCE_DIR}/frame/templates/server.rgs.in)
set(_readers_rc_template ${PROJECT_SOURCE_DIR}/frame/templates/server.rc.in)
include(${PROJECT_SOURCE_DIR}/frame/def_exports.cmake)

# widl stamps each type library with the time it ran, and the package gives its files a time: the
# source's, so that two builds of one commit write the same bytes. The source's time is, in this
# order: SOURCE_DATE_EPOCH; the commit's time; the time cmake/source-date.txt keeps in an archive
# of the tree (git archive writes the commit's time there); else, with a warning, 1980-01-01, the
# earliest time a ZIP can hold.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(READERS_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
  set(_readers_source_date_from "SOURCE_DATE_EPOCH")
else()
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE READERS_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _readers_git_failed ERROR_QUIET)
  set(_readers_source_date_from "the commit's time")
  if(_readers_git_failed OR NOT READERS_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/source-date.txt READERS_SOURCE_DATE_EPOCH LIMIT_COUNT 1)
    set(_readers_source_date_from "cmake/source-date.txt")
  endif()
  if(NOT READERS_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    set(READERS_SOURCE_DATE_EPOCH 315532800)
    set(_readers_source_date_from "no source of a date")
    message(WARNING "No SOURCE_DATE_EPOCH, no git history and no date in cmake/source-date.txt: the type "
      "libraries and the package's files are dated 1980-01-01. Set SOURCE_DATE_EPOCH to the source's time.")
  endif()
endif()
set(_readers_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${READERS_SOURCE_DATE_EPOCH})
string(TIMESTAMP _readers_source_time "%Y-%m-%d %H:%M:%S" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${_readers_saved_epoch}")
message(STATUS "The source's time: ${_readers_source_time} UTC (from ${_readers_source_date_from})")
if(READERS_FAKETIME)
  set(READERS_WIDL ${CMAKE_COMMAND} -E env TZ=UTC ${READERS_FAKETIME} -f "${_readers_source_time}" ${WIDL})
else()
  message(STATUS "faketime not found: the type libraries carry the time of the build")
  set(READERS_WIDL ${WIDL})
endif()

# The version block's two spellings of the project's version: its four numbers joined by "," for the
# fixed part and by ", " for the strings.
set(READERS_VERSION_NUMBERS
  "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${PROJECT_VERSION_TWEAK}")
string(REPLACE "," ", " READERS_VERSION_TEXT "${READERS_VERSION_NUMBERS}")

# _readers_idl_identifiers(<idl> <header> <folder> <result>
#                          [PROGID <ProgID> SCRIPT <.rgs> [PROGRAMMABLE]]):
# the custom command that writes <header> (below the include directory <folder>) from the
# identifiers widl finds in <idl>; given a PROGID, with the ProgIDs, and the registry script too.
function(_readers_idl_identifiers idl header folder result)
  cmake_parse_arguments(S "PROGRAMMABLE" "PROGID;SCRIPT" "" ${ARGN})
  set(script_options "")
  set(script_template "")
  if(S_PROGID)
    set(script_template ${_readers_script_template})
    set(script_options -DPROGID=${S_PROGID} -DSCRIPT=${S_SCRIPT} -DPROGRAMMABLE=${S_PROGRAMMABLE}
      -DSCRIPT_TEMPLATE=${script_template})
  endif()
  get_filename_component(idl_name ${idl} NAME_WE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${idl_name}_identifiers)
  set(definitions ${dir}/${idl_name}_i.c)
  set(output ${folder}/${header})
  set(include_options "")
  foreach(include_dir IN LISTS READERS_IDL_INCLUDE_DIRS)
    list(APPEND include_options -I ${include_dir})
  endforeach()
  add_custom_command(OUTPUT ${output} ${S_SCRIPT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${WIDL} --win32 -u --nostdinc ${include_options} -o ${definitions} ${idl}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${definitions} -DOUTPUT=${output} -DSOURCE=${idl_name}.idl
            ${script_options} -P ${_readers_identifiers_script}
    DEPENDS ${idl} ${READERS_INTERFACES_IDL} ${READERS_STDOLE_IDL} ${_readers_identifiers_script}
            ${script_template}
    COMMENT "Making ${header} from ${idl_name}.idl"
    VERBATIM)
  set(${result} ${output} PARENT_SCOPE)
endfunction()

# readers_add_identifiers(<target> IDL <idl> HEADER <header>
#                         [PROGID <ProgID> SCRIPT <.rgs> [PROGRAMMABLE]]): an interface library
# <target> whose users include HEADER, the identifiers that IDL declares (and the class's ProgIDs),
# made before they compile; given a PROGID, the class's registry script SCRIPT too.
function(readers_add_identifiers target)
  cmake_parse_arguments(I "" "IDL;HEADER" "" ${ARGN})
  get_filename_component(I_IDL ${I_IDL} ABSOLUTE)
  # A folder of its own, so that a target sees the identifiers of what it links only.
  set(folder ${READERS_GENERATED_DIR}/${target})
  _readers_idl_identifiers(${I_IDL} ${I_HEADER} ${folder} header ${I_UNPARSED_ARGUMENTS})
  add_custom_target(${target}_header DEPENDS ${header})
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE ${folder})
  add_dependencies(${target} ${target}_header)
endfunction()

# The library that importlib("stdole2.tlb") reads, made once per directory from our own
# declarations.
function(_readers_stdole_tlb result)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/stdole2)
  set(tlb ${dir}/stdole2.tlb)
  get_directory_property(made READERS_STDOLE_MADE)
  if(NOT made)
    add_custom_command(OUTPUT ${tlb}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${READERS_WIDL} ${READERS_WIDL_SYSTEM} -t --nostdinc -o ${tlb} ${READERS_STDOLE_IDL}
      DEPENDS ${READERS_STDOLE_IDL}
      COMMENT "Making the stdole2.tlb that the type libraries import"
      VERBATIM)
    set_directory_properties(PROPERTIES READERS_STDOLE_MADE TRUE)
  endif()
  set(${result} ${tlb} PARENT_SCOPE)
endfunction()

# _readers_resources(<name> <idl> <script> <result>): the compiled resources.
function(_readers_resources name idl script result)
  _readers_stdole_tlb(stdole)
  get_filename_component(stdole_dir ${stdole} DIRECTORY)
  get_filename_component(idl_name ${idl} NAME_WE)
  set(source_dir ${CMAKE_CURRENT_SOURCE_DIR})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_resources)
  set(tlb ${dir}/${idl_name}.tlb)
  set(include_options "")
  foreach(include_dir IN LISTS READERS_IDL_INCLUDE_DIRS)
    list(APPEND include_options -I ${include_dir})
  endforeach()
  add_custom_command(OUTPUT ${tlb}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${READERS_WIDL} ${READERS_WIDL_SYSTEM} -t --nostdinc ${include_options} -L ${stdole_dir} -o ${tlb} ${idl}
    DEPENDS ${idl} ${READERS_INTERFACES_IDL} ${READERS_STDOLE_IDL} ${stdole}
    COMMENT "Making ${name}'s type library"
    VERBATIM)

  # The .rc names its files by name alone: the resource numbers in the deliverable's folder, the
  # script and the type library in dir.
  set(READERS_NAME ${name})
  string(TOUPPER ${name} READERS_RESOURCE_PREFIX)
  set(READERS_IDL_NAME ${idl_name})
  set(rc ${dir}/${idl_name}.rc)
  configure_file(${_readers_rc_template} ${rc} @ONLY)
  if(WIN32)
    set(compiled ${dir}/${name}_rc.o)
    set(format coff)
  else()
    set(compiled ${dir}/${name}.res)
    set(format res)
  endif()
  add_custom_command(OUTPUT ${compiled}
    COMMAND ${READERS_WINDRES} ${READERS_WINDRES_PREPROCESS} -O ${format} -I ${source_dir} -I ${dir}
            -i ${rc} -o ${compiled}
    DEPENDS ${rc} ${script} ${source_dir}/resource.h ${tlb}
    COMMENT "Compiling ${name}'s resources"
    VERBATIM)
  set(${result} ${compiled} PARENT_SCOPE)
endfunction()

function(readers_add_deliverable name)
  cmake_parse_arguments(D "PROGRAMMABLE" "READER;MODULE;DEFINITION;IDL;IDENTIFIERS;PROGID" "" ${ARGN})
  foreach(argument READER MODULE DEFINITION IDL IDENTIFIERS PROGID)
    if(NOT D_${argument})
      message(FATAL_ERROR "readers_add_deliverable(${name}): ${argument} is required")
    endif()
  endforeach()
  foreach(file MODULE DEFINITION IDL)
    get_filename_component(D_${file} ${D_${file}} ABSOLUTE)
  endforeach()

  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_resources/${name}.rgs)
  set(programmable "")
  if(D_PROGRAMMABLE)
    set(programmable PROGRAMMABLE)
  endif()
  readers_add_identifiers(${name}_identifiers IDL ${D_IDL} HEADER ${D_IDENTIFIERS}
    PROGID ${D_PROGID} SCRIPT ${script} ${programmable})
  _readers_resources(${name} ${D_IDL} ${script} compiled)

  add_library(${name} SHARED ${D_MODULE})
  readers_headers(${name})
  # The whole frame: nothing in the module file refers to the exports.
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,frame>" ${D_READER}
    ${name}_identifiers)
  set_target_properties(${name} PROPERTIES PREFIX "" LINK_DEPENDS ${D_DEFINITION}
    READERS_DEFINITION ${D_DEFINITION} READERS_RESOURCES ${compiled})
  if(WIN32)
    target_sources(${name} PRIVATE ${D_DEFINITION} ${compiled})
    # Only system DLLs at run time. The .def names the exports undecorated; the linker finds
    # their stdcall symbols (name@bytes).
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--enable-stdcall-fixup)
  else()
    standin_embed_resources(${name} ${compiled})
    set_target_properties(${name} PROPERTIES SUFFIX ".so")
    readers_def_exports(${D_DEFINITION} exports)
    list(PREPEND exports DllMain standin_resources standin_resources_size)
    list(JOIN exports "; " exports)
    set(version_script ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports)
    file(GENERATE OUTPUT ${version_script} CONTENT "{\n  global: ${exports};\n  local: *;\n};\n")
    target_link_options(${name} PRIVATE -Wl,--version-script=${version_script} -Wl,--no-undefined)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${version_script})
  endif()
endfunction()
