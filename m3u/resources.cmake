# TALVIK's resources, all in talvik.rc: the registry script TALVIK.rgs (REGISTRY 102), the type
# library that widl makes from talvik.idl (TYPELIB 1), the string table and the version block.
#
# talvik_attach_resources(<target>), called where <target> is defined:
#   win32   windres compiles talvik.rc into an object that the DLL links into its resource section;
#   native  windres compiles it into TALVIK.res, which standin_embed_resources links into the
#           library as the bytes that the stand-in's FindResource reads.
# Either way the compiled file's path is left in TALVIK_RES (caller's scope) and in the target's
# property READERS_RESOURCES, which says that the target carries its resources.
# Both targets need widl (Debian's mingw-w64-tools) and windres (binutils-mingw-w64-i686).

find_program(WIDL NAMES i686-w64-mingw32-widl x86_64-w64-mingw32-widl widl
  DOC "IDL compiler for the type libraries (Debian's mingw-w64-tools)")
find_program(READERS_WINDRES NAMES i686-w64-mingw32-windres x86_64-w64-mingw32-windres windres
  DOC "Resource compiler for the deliverables' .rc files (Debian's binutils-mingw-w64-i686)")

function(talvik_attach_resources target)
  if(NOT WIDL OR NOT READERS_WINDRES)
    message(FATAL_ERROR "TALVIK's resources need widl and windres: install Debian's mingw-w64-tools "
      "and binutils-mingw-w64-i686 (scripts/test.sh does it).")
  endif()
  set(source_dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/talvik_resources)
  set(stdole ${dir}/stdole2.tlb)
  set(tlb ${dir}/talvik.tlb)

  # The library that importlib("stdole2.tlb") reads, made from our own declarations.
  add_custom_command(OUTPUT ${stdole}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${WIDL} --win32 -t --nostdinc -o ${stdole} ${source_dir}/stdole2.idl
    DEPENDS ${source_dir}/stdole2.idl
    COMMENT "Making the stdole2.tlb that TALVIK's type library imports")
  add_custom_command(OUTPUT ${tlb}
    COMMAND ${WIDL} --win32 -t --nostdinc -I ${source_dir} -L ${dir} -o ${tlb} ${source_dir}/talvik.idl
    DEPENDS ${source_dir}/talvik.idl ${source_dir}/stdole2.idl ${stdole}
    COMMENT "Making TALVIK's type library")

  if(WIN32)
    set(compiled ${dir}/talvik_rc.o)
    set(format coff)
  else()
    set(compiled ${dir}/TALVIK.res)
    set(format res)
  endif()
  # The .rc names its files by name alone: the script in this folder, the type library in dir.
  add_custom_command(OUTPUT ${compiled}
    COMMAND ${READERS_WINDRES} -O ${format} -I ${source_dir} -I ${dir} -i ${source_dir}/talvik.rc -o ${compiled}
    DEPENDS ${source_dir}/talvik.rc ${source_dir}/TALVIK.rgs ${tlb}
    COMMENT "Compiling TALVIK's resources")

  if(WIN32)
    target_sources(${target} PRIVATE ${compiled})
  else()
    standin_embed_resources(${target} ${compiled})
  endif()
  set_property(TARGET ${target} PROPERTY READERS_RESOURCES ${compiled})
  set(TALVIK_RES ${compiled} PARENT_SCOPE)
endfunction()
