# Run by CPack once the package's files are staged (CPACK_PRE_BUILD_SCRIPTS): writes SHA256SUMS,
# the checksum of every other file in the package, and gives every file and folder the source's
# time, so that the archive does not depend on when or where it was built.
set(dir "${CPACK_TEMPORARY_DIRECTORY}")
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${dir}" "${dir}/*")
list(REMOVE_ITEM files SHA256SUMS)
list(SORT files)
set(sums "")
foreach(file IN LISTS files)
  file(SHA256 "${dir}/${file}" hash)
  string(APPEND sums "${hash}  ${file}\n")
endforeach()
file(WRITE "${dir}/SHA256SUMS" "${sums}")

execute_process(
  COMMAND find "${dir}" -exec touch -h -d "@${CPACK_READERS_SOURCE_DATE_EPOCH}" {} +
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "package_stage.cmake: could not set the time stamps in ${dir}")
endif()
