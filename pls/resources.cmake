# talmora's resources, all in talmora.rc: the registry script talmora.rgs (REGISTRY 101), the type
# library made from talmora.idl (TYPELIB 1), the string table and the version block.
# talmora_attach_resources(<target>) attaches them to the DLL and leaves the compiled file in
# TALMORA_RES (see cmake/Resources.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/Resources.cmake)
set(TALMORA_RESOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(talmora_attach_resources target)
  readers_attach_resources(${target} NAME talmora SOURCE_DIR ${TALMORA_RESOURCE_DIR}
    IDL talmora.idl RC talmora.rc SCRIPT talmora.rgs RESULT compiled)
  set(TALMORA_RES ${compiled} PARENT_SCOPE)
endfunction()
