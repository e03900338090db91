# cmake -DINPUT=<name_i.c> -DOUTPUT=<header> -DSOURCE=<name.idl>
#       [-DPROGID=<ProgID> -DSCRIPT_TEMPLATE=<.rgs.in> -DSCRIPT=<.rgs> -DPROGRAMMABLE=ON|OFF]
#       -P idl_identifiers.cmake
# Writes the identifiers that widl -u defined in INPUT as C++ constants: one
# `inline constexpr IID|CLSID <name> = {...};` for each. Given a deliverable's versioned PROGID
# (Maker.Class.1), the header holds the class's two ProgIDs too, and SCRIPT is the class's registry
# script made from SCRIPT_TEMPLATE with the same identifiers and ProgIDs.
file(STRINGS "${INPUT}" lines REGEX "^MIDL_DEFINE_GUID\\(")
set(text "// Made by the build from ${SOURCE} (widl -u); do not edit.\n#pragma once\n\n#include \"platform/win.h\"\n\n")

# _hex_digits(<variable> <0x...> <digits>): the number in upper-case hex, padded to digits.
function(_hex_digits variable number digits)
  string(REGEX REPLACE "^0x" "" number ${number})
  string(TOUPPER ${number} number)
  string(LENGTH ${number} length)
  while(length LESS digits)
    string(PREPEND number 0)
    math(EXPR length "${length} + 1")
  endwhile()
  set(${variable} ${number} PARENT_SCOPE)
endfunction()

# Each part's digits in the registry's spelling, and the "-" before it.
set(_digits 8 4 4 2 2 2 2 2 2 2 2)
set(_separators "" - - - "" - "" "" "" "" "")
set(class "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^MIDL_DEFINE_GUID\\((IID|CLSID), ([A-Za-z_][A-Za-z0-9_]*), (.*)\\);$")
    message(FATAL_ERROR "${INPUT}: cannot read '${line}'")
  endif()
  set(type ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  string(REGEX MATCHALL "0x[0-9a-fA-F]+" parts "${CMAKE_MATCH_3}")
  list(LENGTH parts count)
  if(NOT count EQUAL 11)
    message(FATAL_ERROR "${INPUT}: ${name} has ${count} parts, not 11")
  endif()
  list(SUBLIST parts 0 3 head)
  list(SUBLIST parts 3 8 bytes)
  list(JOIN head ", " head)
  list(JOIN bytes ", " bytes)
  string(APPEND text "inline constexpr ${type} ${name} = {${head}, {${bytes}}};\n")

  # The registry's spelling, {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, of the class and the library.
  set(registry_text "")
  foreach(part digits separator IN ZIP_LISTS parts _digits _separators)
    _hex_digits(part ${part} ${digits})
    string(APPEND registry_text ${separator} ${part})
  endforeach()
  if(name MATCHES "^CLSID_(.*)$")
    set(class ${CMAKE_MATCH_1})
    set(READERS_CLSID "{${registry_text}}")
  elseif(name MATCHES "^LIBID_")
    set(READERS_LIBID "{${registry_text}}")
  endif()
endforeach()
if(NOT lines)
  message(FATAL_ERROR "${INPUT}: no identifiers")
endif()

if(PROGID)
  if(NOT class OR NOT READERS_LIBID)
    message(FATAL_ERROR "${INPUT}: a ProgID needs a class and a library")
  endif()
  if(NOT PROGID MATCHES "^(.+)\\.[0-9]+$")
    message(FATAL_ERROR "${PROGID}: a ProgID ends in its version, as in Maker.Class.1")
  endif()
  set(READERS_PROGID ${PROGID})
  set(READERS_VERSION_INDEPENDENT_PROGID ${CMAKE_MATCH_1})
  set(READERS_CLASS ${class})
  string(APPEND text "\n// The class's ProgIDs, as its registry script writes them "
    "(readers_add_deliverable's PROGID).\n"
    "inline constexpr OLECHAR PROGID_${class}[] = OLESTR(\"${READERS_PROGID}\");\n"
    "inline constexpr OLECHAR VERSION_INDEPENDENT_PROGID_${class}[] = "
    "OLESTR(\"${READERS_VERSION_INDEPENDENT_PROGID}\");\n")

  # The script as the registrar reads it: the template's tabs, CR LF line ends whatever ends the
  # checkout gave the template. A class that is not programmable leaves out its Programmable line.
  file(READ "${SCRIPT_TEMPLATE}" script)
  string(REPLACE "\r\n" "\n" script "${script}")
  string(CONFIGURE "${script}" script @ONLY)
  if(NOT PROGRAMMABLE)
    string(REGEX REPLACE "\t*ForceRemove 'Programmable'\n" "" script "${script}")
  endif()
  string(REPLACE "\n" "\r\n" script "${script}")
  file(WRITE "${SCRIPT}" "${script}")
endif()
file(WRITE "${OUTPUT}" "${text}")
