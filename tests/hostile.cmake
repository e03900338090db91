# Hostile inputs for both readers.
readers_add_test(hostile_input_test SOURCES hostile_input_test.cpp LIBS m3u_reader pls_reader witness)

if(CMAKE_CROSSCOMPILING)
  # A FIFO without a writer, made before the run: a Windows program cannot make a Unix FIFO, and
  # under Wine it reaches one through the Z: drive.
  set(_readers_fifo ${CMAKE_CURRENT_BINARY_DIR}/hostile-input.fifo)
  add_test(NAME hostile_input_fifo COMMAND sh -c "rm -f '${_readers_fifo}' && mkfifo '${_readers_fifo}'")
  set_tests_properties(hostile_input_fifo PROPERTIES FIXTURES_SETUP hostile_input_fifo)
  string(REPLACE "/" "\\" _readers_fifo_z "Z:${_readers_fifo}")
  set_property(TEST hostile_input_test APPEND PROPERTY FIXTURES_REQUIRED hostile_input_fifo)
  set_property(TEST hostile_input_test APPEND PROPERTY ENVIRONMENT "READERS_TEST_FIFO=${_readers_fifo_z}")
  unset(_readers_fifo)
  unset(_readers_fifo_z)
endif()
