# The installers' registry rows: read from the registry scripts the DLLs carry, never typed again
# (tests/package/rows_test.cmake). Their life under Wine's msiexec is scripts/check-package's,
# which the test command runs on the release package.
add_test(NAME package_rows_test
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/package_rows
          -P ${CMAKE_CURRENT_LIST_DIR}/package/rows_test.cmake)
