# cmake -DMANIFEST=<msi-inputs.cmake> -DSTAGE=<folder> -DARCH=x86|x64 -DOUTPUT=<.msi>
#       -DWORK=<folder> [-DVERSION=<a.b.c.d>] -P msi.cmake
# Makes the Windows Installer package of one architecture from the release package's files
# (STAGE: the ZIP's folder, with x86/, x64/, kit/, README.txt and LICENSE) and the build trees
# that MANIFEST names (written by cmake/package/inputs.cmake):
#   x86  for 32-bit Windows: the 32-bit DLLs and playlist-load.exe; refused on 64-bit Windows;
#   x64  for 64-bit Windows: both bitnesses, each DLL registered in its own registry view, so
#        that one installation serves 32- and 64-bit hosts.
# Both install to Program Files\<product>, per machine, as one product with one upgrade code: a
# higher version replaces what is installed, a lower one is refused with a message.
#
# The registry rows are each DLL's registration as regsvr32 makes it, read from what the DLL is
# made from (registration_source.cmake): its registry script, its type library's keys, its
# extension entry. Windows Installer writes and removes them with the files; the extension
# entries stay after a removal, as the DLLs' own unregistration leaves them for the host.
#
# WORK receives the WiX description made for wixl. VERSION replaces the project's (a package of
# another version, for the upgrade test). wixl runs under faketime at the source's time, and the
# package code is then set from what the package holds, so that two builds give the same bytes.
cmake_minimum_required(VERSION 3.24)
include(${CMAKE_CURRENT_LIST_DIR}/registration_source.cmake)
foreach(input MANIFEST STAGE ARCH OUTPUT WORK)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "msi.cmake: -D${input}=... is required")
  endif()
endforeach()
include(${MANIFEST})
if(VERSION)
  set(READERS_MSI_VERSION ${VERSION})
endif()
foreach(tool wixl msibuild faketime)
  find_program(READERS_${tool} ${tool})
  if(NOT READERS_${tool})
    message(FATAL_ERROR "msi.cmake: ${tool} is missing (Debian's packages wixl, msitools and faketime)")
  endif()
endforeach()

if(ARCH STREQUAL "x64")
  set(sides x86 x64)
  set(MSI_PROGRAM_FILES ProgramFiles64Folder)
  set(MSI_CONDITIONS "")
elseif(ARCH STREQUAL "x86")
  set(sides x86)
  set(MSI_PROGRAM_FILES ProgramFilesFolder)
  # Both bitnesses in one registry need the x64 package, which registers each in its own view.
  set(MSI_CONDITIONS "    <Condition Message=\"This package is for 32-bit Windows. On 64-bit Windows install ${READERS_MSI_NAME}-${READERS_MSI_VERSION}-x64.msi, which serves 32-bit and 64-bit hosts.\">NOT VersionNT64</Condition>")
else()
  message(FATAL_ERROR "msi.cmake: ARCH is x86 or x64, not '${ARCH}'")
endif()
# The bitness whose component writes the keys that both views share (the ProgIDs, the type
# library's own keys), as its regsvr32 would, registered first.
list(GET sides -1 first_side)

set(MSI_PRODUCT_NAME "${READERS_MSI_PRODUCT}")
set(MSI_MANUFACTURER "${READERS_MSI_MANUFACTURER}")
set(MSI_VERSION "${READERS_MSI_VERSION}")
set(MSI_UPGRADE_CODE "${READERS_MSI_UPGRADE_CODE}")
set(MSI_DESCRIPTION "${READERS_MSI_DESCRIPTION}")
set(MSI_COMMENTS "${READERS_MSI_PRODUCT} ${READERS_MSI_VERSION} for ${ARCH} Windows")
# A product code for each version and architecture, the same in every build of it.
string(UUID MSI_PRODUCT_CODE NAMESPACE ${MSI_UPGRADE_CODE} NAME "product ${ARCH} ${MSI_VERSION}" TYPE SHA1 UPPER)

# _guid(<variable> <what>): a component's code, named by what it holds (the same component, the
# same code, in both packages and every version).
function(_guid variable what)
  string(UUID guid NAMESPACE ${READERS_MSI_UPGRADE_CODE} NAME "component ${what}" TYPE SHA1 UPPER)
  set(${variable} ${guid} PARENT_SCOPE)
endfunction()

# _xml(<variable> <text>): the text inside an XML attribute.
function(_xml variable text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# _formatted(<variable> <text>): text as Windows Installer writes it literally (its formatting
# takes [ ] and a leading #).
function(_formatted variable text)
  string(ASCII 1 open)
  string(REPLACE "[" "${open}" text "${text}")
  string(REPLACE "]" "[\\]]" text "${text}")
  string(REPLACE "${open}" "[\\[]" text "${text}")
  if(text MATCHES "^#")
    string(PREPEND text "#")
  endif()
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# _row(<variable> <root> <key> <name> <type> <value, formatted> [KEYPATH]): a RegistryValue.
function(_row variable root key name type value)
  _formatted(key "${key}")
  _xml(key "${key}")
  _xml(name "${name}")
  _xml(value "${value}")
  set(row "<RegistryValue Root=\"${root}\" Key=\"${key}\"")
  if(NOT name STREQUAL "")
    string(APPEND row " Name=\"${name}\"")
  endif()
  string(APPEND row " Type=\"${type}\" Value=\"${value}\"")
  if(ARGN STREQUAL "KEYPATH")
    string(APPEND row " KeyPath=\"yes\"")
  endif()
  set(${variable} "${${variable}}            ${row}/>\n" PARENT_SCOPE)
endfunction()

# _script_rows(<variable> <script prefix> <file id> CLASS|SHARED): the script's rows below
# CLSID (kept per registry view) or the others (the ProgIDs, which both views share).
function(_script_rows variable script file part)
  set(rows "")
  set(first TRUE)
  math(EXPR last "${${script}_COUNT} - 1")
  foreach(i RANGE ${last})
    set(key "${${script}_${i}_KEY}")
    if(key MATCHES "^CLSID\\\\")
      set(class TRUE)
    else()
      set(class FALSE)
    endif()
    if(NOT part STREQUAL "CLASS" AND class OR part STREQUAL "CLASS" AND NOT class)
      continue()
    endif()
    _formatted(data "${${script}_${i}_DATA}")
    string(REPLACE "%MODULE%" "[#${file}]" data "${data}")
    set(keypath "")
    if(part STREQUAL "SHARED" AND first)
      set(keypath KEYPATH)
    endif()
    _row(rows HKCR "${key}" "${${script}_${i}_NAME}" ${${script}_${i}_TYPE} "${data}" ${keypath})
    set(first FALSE)
  endforeach()
  set(${variable} "${${variable}}${rows}" PARENT_SCOPE)
endfunction()

# _component(<id> <guid> <side> <body>): appends a component to `components` and its reference.
function(_component id guid side body)
  if(side STREQUAL "x64")
    set(win64 yes)
  else()
    set(win64 no)
  endif()
  set(components "${components}          <Component Id=\"${id}\" Guid=\"${guid}\" Win64=\"${win64}\">\n${body}          </Component>\n" PARENT_SCOPE)
  set(MSI_COMPONENT_REFS "${MSI_COMPONENT_REFS}      <ComponentRef Id=\"${id}\"/>\n" PARENT_SCOPE)
endfunction()

# _file(<variable> <id> <path below STAGE> [KEYPATH]): a File element.
function(_file variable id path)
  _xml(path "${path}")
  set(keypath "")
  if(ARGN STREQUAL "KEYPATH")
    set(keypath " KeyPath=\"yes\"")
  endif()
  set(${variable} "${${variable}}            <File Id=\"${id}\" Source=\"${path}\"${keypath}/>\n" PARENT_SCOPE)
endfunction()

set(MSI_COMPONENTS "")
set(MSI_COMPONENT_REFS "")
set(permanent "")
set(payload "")
foreach(side IN LISTS sides)
  set(components "")
  if(side STREQUAL "x64")
    set(system win64)
  else()
    set(system win32)
  endif()
  foreach(name IN LISTS READERS_MSI_DELIVERABLES)
    readers_read_class("${READERS_MSI_${name}_SCRIPT_${side}}" script)
    readers_read_library("${READERS_MSI_${name}_IDL}" library)
    readers_read_extensions("${READERS_MSI_${name}_EXTENSIONS}" extensions)
    set(file ${name}_${side})
    set(typelib "TypeLib\\${script_LIBID}\\${library_VERSION}")

    # The DLL, its class key in this bitness's view, and its type library's file for this bitness.
    set(body "")
    _file(body ${file} "${side}/${name}.dll" KEYPATH)
    list(APPEND payload "${side}/${name}.dll")
    _script_rows(body script ${file} CLASS)
    _row(body HKCR "${typelib}\\${library_LCID}\\${system}" "" string "[#${file}]")
    _guid(guid "${side}/${name}.dll")
    _component(${file} ${guid} ${side} "${body}")

    # The keys both views share, written once.
    if(side STREQUAL first_side)
      set(body "")
      _script_rows(body script ${file} SHARED)
      _formatted(helpstring "${library_HELPSTRING}")
      readers_read_library_flags("${READERS_MSI_${name}_TYPE_LIBRARY_${side}}" flags)
      _row(body HKCR "${typelib}" "" string "${helpstring}")
      _row(body HKCR "${typelib}\\FLAGS" "" string "${flags}")
      # The DLL's folder, as its registration names it: without the "\" that ends a folder's path.
      _row(body HKCR "${typelib}\\HELPDIR" "" string "[INSTALLDIR]${side}")
      _guid(guid "${name} shared keys, ${side} first")
      _component(${name}_shared ${guid} ${side} "${body}")
    endif()

    # The host's extension entry in this bitness's view: it stays after a removal.
    set(body "")
    _formatted(value "${extensions}")
    _row(body HKLM "${READERS_MSI_EXTENSION_KEY}\\${script_CLSID}" "${READERS_MSI_EXTENSION_VALUE}"
      string "${value}" KEYPATH)
    _guid(guid "${side} ${name} extension entry")
    _component(${name}_${side}_host ${guid} ${side} "${body}")
    list(APPEND permanent ${name}_${side}_host:${side})
  endforeach()
  foreach(tool IN LISTS READERS_MSI_TOOLS)
    string(MAKE_C_IDENTIFIER "${tool}_${side}" id)
    set(body "")
    _file(body ${id} "${side}/${tool}" KEYPATH)
    list(APPEND payload "${side}/${tool}")
    _guid(guid "${side}/${tool}")
    _component(${id} ${guid} ${side} "${body}")
  endforeach()
  string(APPEND MSI_COMPONENTS "          <Directory Id=\"folder_${side}\" Name=\"${side}\">\n${components}          </Directory>\n")
endforeach()

# _files_component(<id> <what> <folder below STAGE, or .> <file>...): one component of files,
# the first its key path.
function(_files_component id what folder)
  set(body "")
  set(keypath KEYPATH)
  foreach(name IN LISTS ARGN)
    set(path "${name}")
    if(NOT folder STREQUAL ".")
      set(path "${folder}/${name}")
    endif()
    string(MAKE_C_IDENTIFIER "${id}_${name}" file_id)
    _file(body ${file_id} "${path}" ${keypath})
    list(APPEND payload "${path}")
    set(keypath "")
  endforeach()
  _guid(guid "${what}, ${ARCH} package")
  _component(${id} ${guid} ${first_side} "${body}")
  set(components "${components}" PARENT_SCOPE)
  set(MSI_COMPONENT_REFS "${MSI_COMPONENT_REFS}" PARENT_SCOPE)
  set(payload "${payload}" PARENT_SCOPE)
endfunction()

# The documents beside the folders, and the host developer's kit.
set(components "")
_files_component(document documents . ${READERS_MSI_DOCUMENTS})
string(APPEND MSI_COMPONENTS "${components}")
set(components "")
file(GLOB kit RELATIVE "${STAGE}/kit" "${STAGE}/kit/*")
list(SORT kit)
_files_component(kit kit kit ${kit})
string(APPEND MSI_COMPONENTS "          <Directory Id=\"folder_kit\" Name=\"kit\">\n${components}          </Directory>\n")

string(REGEX REPLACE "\n$" "" MSI_COMPONENTS "${MSI_COMPONENTS}")
string(REGEX REPLACE "\n$" "" MSI_COMPONENT_REFS "${MSI_COMPONENT_REFS}")
get_filename_component(output_name "${OUTPUT}" NAME_WE)
set(wxs "${WORK}/${output_name}.wxs")
configure_file(${CMAKE_CURRENT_LIST_DIR}/playlist-readers.wxs.in "${wxs}" @ONLY)

# The summary's times are the source's; the package code is named by what the package holds.
set(ENV{SOURCE_DATE_EPOCH} ${READERS_MSI_SOURCE_DATE_EPOCH})
string(TIMESTAMP source_time "%Y-%m-%d %H:%M:%S" UTC)
set(at_source_time ${CMAKE_COMMAND} -E env TZ=UTC ${READERS_faketime} -f "${source_time}")
file(REMOVE "${OUTPUT}")
# The files are named from the staged folder, so that no build folder reaches the package.
execute_process(COMMAND ${at_source_time} ${READERS_wixl} -a ${ARCH} -o "${OUTPUT}" "${wxs}"
  WORKING_DIRECTORY "${STAGE}"
  RESULT_VARIABLE failed ERROR_VARIABLE errors)
# wixl warns of nothing it should: anything it prints is a fault.
if(failed OR NOT errors STREQUAL "")
  message(FATAL_ERROR "msi.cmake: wixl failed on ${wxs}:\n${errors}")
endif()

file(SHA256 "${wxs}" content)
list(SORT payload)
foreach(file IN LISTS payload)
  file(SHA256 "${STAGE}/${file}" hash)
  string(APPEND content " ${hash} ${file}")
endforeach()
string(UUID package_code NAMESPACE ${MSI_UPGRADE_CODE} NAME "package ${ARCH} ${MSI_VERSION} ${content}" TYPE SHA1 UPPER)
if(ARCH STREQUAL "x64")
  set(template "x64;1033")
else()
  set(template "Intel;1033")
endif()
# wixl cannot mark a component permanent nor make an equal version an upgrade: msibuild does, one
# query a run.
set(queries "")
foreach(entry IN LISTS permanent)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 id)
  list(GET entry 1 side)
  # msidbComponentAttributesRegistryKeyPath (4) | Permanent (16), and 64-bit (256) in x64's view.
  if(side STREQUAL "x64")
    set(attributes 276)
  else()
    set(attributes 20)
  endif()
  list(APPEND queries "UPDATE Component SET Attributes = ${attributes} WHERE Component = '${id}'")
endforeach()
# The upgrade row's highest version inclusive (msidbUpgradeAttributesVersionMaxInclusive, 512,
# with MigrateFeatures, 1): a package whose first three numbers are equal replaces the installed
# one rather than installing beside it (Windows Installer compares only those three). The
# attributes are part of the row's key: the row is made anew.
list(APPEND queries "DELETE FROM Upgrade WHERE ActionProperty = 'WIX_UPGRADE_DETECTED'"
  "INSERT INTO Upgrade (UpgradeCode, VersionMax, Attributes, ActionProperty) VALUES ('{${MSI_UPGRADE_CODE}}', '${MSI_VERSION}', 513, 'WIX_UPGRADE_DETECTED')")
foreach(query IN LISTS queries)
  execute_process(COMMAND ${at_source_time} ${READERS_msibuild} "${OUTPUT}" -q "${query}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "msi.cmake: msibuild could not run on ${OUTPUT}: ${query}")
  endif()
endforeach()
execute_process(COMMAND ${at_source_time} ${READERS_msibuild} "${OUTPUT}"
    -s "${MSI_DESCRIPTION}" "${MSI_MANUFACTURER}" "${template}" "{${package_code}}"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "msi.cmake: msibuild could not set the summary of ${OUTPUT}")
endif()
