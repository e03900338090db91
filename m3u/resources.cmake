# TALVIK's resources, all in talvik.rc: the registry script TALVIK.rgs (REGISTRY 102), the type
# library made from talvik.idl (TYPELIB 1), the string table and the version block.
# talvik_attach_resources(<target>) attaches them to the DLL and leaves the compiled file in
# TALVIK_RES (see cmake/Resources.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/Resources.cmake)
set(TALVIK_RESOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(talvik_attach_resources target)
  readers_attach_resources(${target} NAME TALVIK SOURCE_DIR ${TALVIK_RESOURCE_DIR}
    IDL talvik.idl RC talvik.rc SCRIPT TALVIK.rgs RESULT compiled)
  set(TALVIK_RES ${compiled} PARENT_SCOPE)
endfunction()
