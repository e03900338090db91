# talmora's resources, all in talmora.rc: the registry script talmora.rgs (REGISTRY 101), the type
# library that widl makes from talmora.idl (TYPELIB 1), the string table and the version block.
#
# talmora_attach_resources(<target>), called where <target> is defined:
#   win32   windres compiles talmora.rc into an object that the DLL links into its resource section;
#   native  windres compiles it into talmora.res, which standin_embed_resources links into the
#           library as the bytes that the stand-in's FindResource reads.
# Either way the compiled file's path is left in TALMORA_RES (caller's scope) and in the target's
# property READERS_RESOURCES, which says that the target carries its resources.
# Both targets need widl (Debian's mingw-w64-tools) and windres (binutils-mingw-w64-i686).

find_program(WIDL NAMES i686-w64-mingw32-widl x86_64-w64-mingw32-widl widl
  DOC "IDL compiler for the type libraries (Debian's mingw-w64-tools)")
find_program(READERS_WINDRES NAMES i686-w64-mingw32-windres x86_64-w64-mingw32-windres windres
  DOC "Resource compiler for the deliverables' .rc files (Debian's binutils-mingw-w64-i686)")

function(talmora_attach_resources target)
  if(NOT WIDL OR NOT READERS_WINDRES)
    message(FATAL_ERROR "talmora's resources need widl and windres: install Debian's mingw-w64-tools "
      "and binutils-mingw-w64-i686 (scripts/test.sh does it).")
  endif()
  set(source_dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/talmora_resources)
  set(stdole ${dir}/stdole2.tlb)
  set(tlb ${dir}/talmora.tlb)

  # The library that importlib("stdole2.tlb") reads, made from our own declarations.
  add_custom_command(OUTPUT ${stdole}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${WIDL} --win32 -t --nostdinc -o ${stdole} ${source_dir}/stdole2.idl
    DEPENDS ${source_dir}/stdole2.idl
    COMMENT "Making the stdole2.tlb that talmora's type library imports")
  add_custom_command(OUTPUT ${tlb}
    COMMAND ${WIDL} --win32 -t --nostdinc -I ${source_dir} -L ${dir} -o ${tlb} ${source_dir}/talmora.idl
    DEPENDS ${source_dir}/talmora.idl ${source_dir}/stdole2.idl ${stdole}
    COMMENT "Making talmora's type library")

  if(WIN32)
    set(compiled ${dir}/talmora_rc.o)
    set(format coff)
  else()
    set(compiled ${dir}/talmora.res)
    set(format res)
  endif()
  # The .rc names its files by name alone: the script in this folder, the type library in dir.
  add_custom_command(OUTPUT ${compiled}
    COMMAND ${READERS_WINDRES} -O ${format} -I ${source_dir} -I ${dir} -i ${source_dir}/talmora.rc -o ${compiled}
    DEPENDS ${source_dir}/talmora.rc ${source_dir}/talmora.rgs ${tlb}
    COMMENT "Compiling talmora's resources")

  if(WIN32)
    target_sources(${target} PRIVATE ${compiled})
  else()
    standin_embed_resources(${target} ${compiled})
  endif()
  set_property(TARGET ${target} PROPERTY READERS_RESOURCES ${compiled})
  set(TALMORA_RES ${compiled} PARENT_SCOPE)
endfunction()
