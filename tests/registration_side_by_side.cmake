# Both bitnesses registered side by side in one 64-bit Windows installation (win64 only: its Wine
# prefix is a 64-bit one, which runs 32-bit programs too). The 32-bit DLLs and the 32-bit client
# come from a 32-bit build of this source made inside the win64 tree (build/win64/win32-side).
if(NOT WIN32)
  return()
endif()

# A client of the build's own bitness: makes a class by its ProgID and loads a playlist through it.
add_executable(side_by_side_client ${CMAKE_CURRENT_LIST_DIR}/side_by_side_client.cpp)
target_link_libraries(side_by_side_client PRIVATE witness test_support)

if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
  return()
endif()

include(ExternalProject)
set(side ${CMAKE_BINARY_DIR}/win32-side)
set(side_talvik ${side}/m3u/TALVIK.dll)
set(side_talmora ${side}/pls/talmora.dll)
set(side_client ${side}/tests/side_by_side_client.exe)
ExternalProject_Add(win32_side
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${side}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw-w64.cmake
             -DREADERS_MINGW_TRIPLE=i686-w64-mingw32 -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${side} --parallel 4 --target TALVIK talmora side_by_side_client
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${side_talvik} ${side_talmora} ${side_client}
  INSTALL_COMMAND ""
  EXCLUDE_FROM_ALL ON)

readers_add_test(registration_side_by_side_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/registration_side_by_side_test.cpp LIBS witness)
target_compile_definitions(registration_side_by_side_test PRIVATE
  FRAME_TEST_TALVIK_PATH="$<TARGET_FILE:TALVIK>" FRAME_TEST_TALMORA_PATH="$<TARGET_FILE:talmora>"
  SIDE_BY_SIDE_TALVIK_32="${side_talvik}" SIDE_BY_SIDE_TALMORA_32="${side_talmora}"
  SIDE_BY_SIDE_CLIENT_32="${side_client}" SIDE_BY_SIDE_CLIENT_64="$<TARGET_FILE:side_by_side_client>")
add_dependencies(registration_side_by_side_test TALVIK talmora side_by_side_client win32_side)
# One ctest entry per deliverable, so that the two run side by side.
set_tests_properties(registration_side_by_side_test PROPERTIES ENVIRONMENT
  "LC_ALL=C.UTF-8;GTEST_FILTER=*/TALVIK")
readers_add_test_variant(registration_side_by_side_test_talmora PROGRAM registration_side_by_side_test
  ARGS --gtest_filter=*/talmora)
