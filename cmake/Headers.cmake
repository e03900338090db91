# What each target may include. No target exports the project root: a target sees its own folder
# whole and, of each target it links, only the headers that target names public. Both are include
# folders made in the build tree at configure time (build/<preset>/headers/<target>), of symbolic
# links to the sources, so that the code names every header as "folder/file.h" from the project
# root, as it always has, and an include of a folder the target does not link, of a private header
# of another folder, or of the tests or the tools from the product finds nothing and fails the
# build (tests/layers.cmake shows it on deliberate bad includes).
#
# readers_headers(<target> [AS <folder>] [PUBLIC <header>...] [PUBLIC_FOLDER])
#   <target>'s own sources include the headers of the current source folder as "<folder>/<name>",
#   <folder> being the source folder below the project root (AS names another, as the tests'
#   helpers are reached as "support/..."): a new private header needs no declaration.
#   PUBLIC names the headers (relative to the source folder) that targets linking <target> see,
#   as "<folder>/<header>": a new public header is one more name here. PUBLIC_FOLDER makes the
#   whole folder public (a library of helpers that is nothing but its face).
function(readers_headers target)
  cmake_parse_arguments(H "PUBLIC_FOLDER" "AS" "PUBLIC" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(H_AS)
    set(folder ${H_AS})
  endif()
  set(root ${PROJECT_BINARY_DIR}/headers/${target})
  # Made anew at each configure, so that a header taken off the list is no longer seen.
  file(REMOVE_RECURSE ${root})
  _readers_header_link(${CMAKE_CURRENT_SOURCE_DIR} ${root}/own/${folder})
  file(MAKE_DIRECTORY ${root}/public)
  if(H_PUBLIC_FOLDER)
    _readers_header_link(${CMAKE_CURRENT_SOURCE_DIR} ${root}/public/${folder})
  endif()
  foreach(header IN LISTS H_PUBLIC)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "readers_headers(${target}): the public header ${folder}/${header} is not there")
    endif()
    _readers_header_link(${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/public/${folder}/${header})
  endforeach()

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root}/public)
  else()
    target_include_directories(${target} PRIVATE ${root}/own INTERFACE ${root}/public)
  endif()
endfunction()

function(_readers_header_link source link)
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${source} ${link} SYMBOLIC)
endfunction()

# readers_folder_headers(): every target of the current source folder includes the folder's
# headers as "<folder>/<name>", for a folder of programs (the benchmarks) whose headers no other
# folder sees; a program added to the folder later sees them too.
function(readers_folder_headers)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/headers/${folder}/own)
  file(REMOVE_RECURSE ${root})
  _readers_header_link(${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder})
  set_property(DIRECTORY APPEND PROPERTY INCLUDE_DIRECTORIES ${root})
endfunction()
