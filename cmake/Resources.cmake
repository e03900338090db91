# A deliverable's resources, all in its .rc: the registry script (REGISTRY), the type library that
# widl makes from its .idl (TYPELIB 1), the string table and the version block.
#
# readers_attach_resources(<target> NAME <name> SOURCE_DIR <dir> IDL <file> RC <file> SCRIPT <file>
#                          RESULT <variable>), called where <target> is defined:
#   win32   windres compiles the .rc into an object that the DLL links into its resource section;
#   native  windres compiles it into <name>.res, which standin_embed_resources links into the
#           library as the bytes that the stand-in's FindResource reads.
# Either way the compiled file's path is left in <variable> (caller's scope) and in the target's
# property READERS_RESOURCES, which says that the target carries its resources.
# Both targets need widl (Debian's mingw-w64-tools) and windres (binutils-mingw-w64-i686).

find_program(WIDL NAMES i686-w64-mingw32-widl x86_64-w64-mingw32-widl widl
  DOC "IDL compiler for the type libraries (Debian's mingw-w64-tools)")
find_program(READERS_WINDRES NAMES i686-w64-mingw32-windres x86_64-w64-mingw32-windres windres
  DOC "Resource compiler for the deliverables' .rc files (Debian's binutils-mingw-w64-i686)")

set(READERS_STDOLE_IDL ${CMAKE_CURRENT_LIST_DIR}/../platform/idl/stdole2.idl)

# The library that importlib("stdole2.tlb") reads, made once per directory from our own
# declarations.
function(_readers_stdole_tlb result)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/stdole2)
  set(tlb ${dir}/stdole2.tlb)
  get_directory_property(made READERS_STDOLE_MADE)
  if(NOT made)
    add_custom_command(OUTPUT ${tlb}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${WIDL} --win32 -t --nostdinc -o ${tlb} ${READERS_STDOLE_IDL}
      DEPENDS ${READERS_STDOLE_IDL}
      COMMENT "Making the stdole2.tlb that the type libraries import")
    set_directory_properties(PROPERTIES READERS_STDOLE_MADE TRUE)
  endif()
  set(${result} ${tlb} PARENT_SCOPE)
endfunction()

function(readers_attach_resources target)
  cmake_parse_arguments(R "" "NAME;SOURCE_DIR;IDL;RC;SCRIPT;RESULT" "" ${ARGN})
  if(NOT WIDL OR NOT READERS_WINDRES)
    message(FATAL_ERROR "${R_NAME}'s resources need widl and windres: install Debian's mingw-w64-tools "
      "and binutils-mingw-w64-i686 (scripts/test.sh does it).")
  endif()
  _readers_stdole_tlb(stdole)
  get_filename_component(stdole_dir ${stdole} DIRECTORY)
  get_filename_component(idl_name ${R_IDL} NAME_WE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${R_NAME}_resources)
  set(tlb ${dir}/${idl_name}.tlb)

  add_custom_command(OUTPUT ${tlb}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${WIDL} --win32 -t --nostdinc -I ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../platform/idl -L ${stdole_dir}
            -o ${tlb} ${R_SOURCE_DIR}/${R_IDL}
    DEPENDS ${R_SOURCE_DIR}/${R_IDL} ${READERS_STDOLE_IDL} ${stdole}
    COMMENT "Making ${R_NAME}'s type library")

  if(WIN32)
    set(compiled ${dir}/${R_NAME}_rc.o)
    set(format coff)
  else()
    set(compiled ${dir}/${R_NAME}.res)
    set(format res)
  endif()
  # The .rc names its files by name alone: the script in its folder, the type library in dir.
  add_custom_command(OUTPUT ${compiled}
    COMMAND ${READERS_WINDRES} -O ${format} -I ${R_SOURCE_DIR} -I ${dir} -i ${R_SOURCE_DIR}/${R_RC} -o ${compiled}
    DEPENDS ${R_SOURCE_DIR}/${R_RC} ${R_SOURCE_DIR}/${R_SCRIPT} ${tlb}
    COMMENT "Compiling ${R_NAME}'s resources")

  if(WIN32)
    target_sources(${target} PRIVATE ${compiled})
  else()
    standin_embed_resources(${target} ${compiled})
  endif()
  set_property(TARGET ${target} PROPERTY READERS_RESOURCES ${compiled})
  set(${R_RESULT} ${compiled} PARENT_SCOPE)
endfunction()
