# cmake -DSOURCE_DIR=<tree> -DSCRATCH=<folder> -P rows_test.cmake
# The rows the installers write are what the registrar applies from a registry script, and the
# script is the one the build makes from frame/templates/server.rgs.in: one source for both.
cmake_minimum_required(VERSION 3.24)
include(${SOURCE_DIR}/cmake/package/registration_source.cmake)
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
set(failures 0)

# rows_of(<variable> <script file>): the rows as "key|name|type|data" lines.
function(rows_of variable script)
  readers_read_script("${script}" s)
  set(text "")
  math(EXPR last "${s_COUNT} - 1")
  foreach(i RANGE ${last})
    string(APPEND text "${s_${i}_KEY}|${s_${i}_NAME}|${s_${i}_TYPE}|${s_${i}_DATA}\n")
  endforeach()
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

function(expect what actual expected)
  if(NOT actual STREQUAL expected)
    message(SEND_ERROR "${what}:\n--- expected\n${expected}--- got\n${actual}")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

# grammar(<what> <script> <rows>): the script's rows are these (one call a case: a script's ";"
# and brackets cannot travel in a list).
function(grammar what script expected)
  string(MAKE_C_IDENTIFIER "${what}" file)
  file(WRITE "${SCRATCH}/${file}.rgs" "${script}")
  rows_of(actual "${SCRATCH}/${file}.rgs")
  expect("${what}" "${actual}" "${expected}")
  set(failures ${failures} PARENT_SCOPE)
endfunction()

# --- The script's grammar, as the registrar reads it: a table of scripts and their rows -------
set(class "{11111111-2222-3333-4444-555555555555}")
grammar("nested keys, a named value, an empty key, a key with only keys below"
  "HKCR\n{\n\tNoRemove CLSID\n\t{\n\t\tForceRemove ${class} = s 'A Class'\n\t\t{\n\t\t\tForceRemove 'Programmable'\n\t\t\tInprocServer32 = s '%MODULE%'\n\t\t\t{\n\t\t\t\tval ThreadingModel = s 'Apartment'\n\t\t\t}\n\t\t}\n\t}\n}\n"
  "CLSID\\${class}||string|A Class\nCLSID\\${class}\\InprocServer32||string|%MODULE%\nCLSID\\${class}\\InprocServer32|ThreadingModel|string|Apartment\nCLSID\\${class}\\Programmable|*|string|\n")
grammar("quoted names and texts: a doubled quote, a semicolon, brackets, spaces"
  "HKCR\r\n{\r\n\t'It''s [x]' = s 'a;b [c] d''e'\r\n\t{\r\n\t\tval 'Na me' = s ''\r\n\t}\r\n}\r\n"
  "It's [x]||string|a;b [c] d'e\nIt's [x]|Na me|string|\n")
grammar("a number value"
  "HKCR\n{\n\tKey\n\t{\n\t\tval Count = d '42'\n\t}\n}\n"
  "Key|Count|integer|42\n")

# What has no row form stops the package build, naming the script.
set(refused
  "a key deleted at registration" "HKCR\n{\n\tDelete Old\n}\n"
  "a binary value" "HKCR\n{\n\tKey = b '00'\n}\n"
  "another root" "HKLM\n{\n\tKey = s 'x'\n}\n"
  "a key not closed" "HKCR\n{\n\tKey\n\t{\n}\n")
file(WRITE "${SCRATCH}/read.cmake"
  "include(${SOURCE_DIR}/cmake/package/registration_source.cmake)\nreaders_read_script(\"\${SCRIPT}\" s)\n")
while(refused)
  list(POP_FRONT refused what script)
  string(MAKE_C_IDENTIFIER "${what}" file)
  file(WRITE "${SCRATCH}/${file}.rgs" "${script}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSCRIPT=${SCRATCH}/${file}.rgs -P ${SCRATCH}/read.cmake
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(status EQUAL 0 OR NOT errors MATCHES "${file}.rgs")
    message(SEND_ERROR "${what}: read without a word (${status}): ${errors}")
    math(EXPR failures "${failures} + 1")
  endif()
endwhile()

# --- The template, filled by the build's own step, gives the rows of its identifiers ------------
# The identifiers as widl -u writes them; the template and the ProgID as a deliverable gives them.
file(WRITE "${SCRATCH}/thing_i.c"
  "MIDL_DEFINE_GUID(IID, LIBID_ThingLib, 0x0a0b0c0d, 0x1111, 0x2222, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa);\n"
  "MIDL_DEFINE_GUID(CLSID, CLSID_Thing, 0xdeadbeef, 0x0001, 0x0002, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a);\n")
set(thing "{DEADBEEF-0001-0002-0304-05060708090A}")
set(library "{0A0B0C0D-1111-2222-3344-5566778899AA}")
foreach(programmable ON OFF)
  execute_process(COMMAND ${CMAKE_COMMAND} -DINPUT=${SCRATCH}/thing_i.c -DOUTPUT=${SCRATCH}/thing_ids.h
      -DSOURCE=thing.idl -DPROGID=Maker.Thing.1 -DSCRIPT=${SCRATCH}/thing.rgs -DPROGRAMMABLE=${programmable}
      -DSCRIPT_TEMPLATE=${SOURCE_DIR}/frame/templates/server.rgs.in -P ${SOURCE_DIR}/cmake/idl_identifiers.cmake
    RESULT_VARIABLE status)
  expect("the build fills the template (PROGRAMMABLE ${programmable})" "${status}" "0")
  rows_of(actual "${SCRATCH}/thing.rgs")
  readers_read_script("${SCRATCH}/thing.rgs" s)
  expect("the class read back" "${s_CLSID} ${s_LIBID} ${s_PROGID} ${s_VERSION_INDEPENDENT_PROGID}"
    "${thing} ${library} Maker.Thing.1 Maker.Thing")
  foreach(row
      "Maker.Thing.1\\CLSID||string|${thing}\n"
      "Maker.Thing\\CurVer||string|Maker.Thing.1\n"
      "CLSID\\${thing}\\InprocServer32||string|%MODULE%\n"
      "CLSID\\${thing}\\TypeLib||string|${library}\n")
    string(FIND "${actual}" "${row}" at)
    if(at EQUAL -1)
      expect("a row of the filled template" "${actual}" "(a row) ${row}")
    endif()
  endforeach()
  string(FIND "${actual}" "\\Programmable|*|" at)
  if(programmable AND at EQUAL -1 OR NOT programmable AND NOT at EQUAL -1)
    expect("Programmable only where the class is (${programmable})" "${actual}" "")
  endif()
endforeach()

# --- Nothing of a class's registration is typed in what makes the packages ----------------------
# The identifiers of the IDLs, the ProgIDs the deliverables give, the host's key.
set(typed "")
foreach(idl m3u/talvik.idl pls/talmora.idl storage/interfaces.idl)
  file(READ "${SOURCE_DIR}/${idl}" text)
  string(REGEX MATCHALL "uuid\\([0-9A-Fa-f-]+\\)" uuids "${text}")
  foreach(uuid IN LISTS uuids)
    string(REGEX REPLACE "uuid\\((.*)\\)" "\\1" uuid "${uuid}")
    list(APPEND typed "${uuid}")
  endforeach()
endforeach()
foreach(folder m3u pls)
  file(READ "${SOURCE_DIR}/${folder}/CMakeLists.txt" text)
  string(REGEX MATCH "PROGID ([^ \n)]+)\\.[0-9]+" ignored "${text}")
  list(APPEND typed "${CMAKE_MATCH_1}")
endforeach()
file(READ "${SOURCE_DIR}/frame/extension_entry.h" text)
string(REGEX MATCH "kTagInfoObjectsKey\\[\\] = \"([^\"]+)\"" ignored "${text}")
string(REPLACE "\\\\" "\\" key "${CMAKE_MATCH_1}")
list(APPEND typed "${CMAKE_MATCH_1}" "${key}")
file(GLOB packaging ${SOURCE_DIR}/cmake/package/*)
list(APPEND packaging ${SOURCE_DIR}/cmake/Package.cmake ${SOURCE_DIR}/scripts/package.sh
  ${SOURCE_DIR}/scripts/check-package)
foreach(file IN LISTS packaging)
  file(READ "${file}" text)
  string(TOLOWER "${text}" text)
  foreach(name IN LISTS typed)
    string(TOLOWER "${name}" lower)
    string(FIND "${text}" "${lower}" at)
    if(NOT at EQUAL -1)
      message(SEND_ERROR "${file} types '${name}': it must come from the build")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "package_rows_test: ${failures} failed")
endif()
