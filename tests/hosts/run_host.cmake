# Runs one host example on one input and compares its output with the golden
# file byte for byte. Arguments: LAUNCHER (may be empty), PROGRAM, FUNCTION,
# INPUT, OUTPUT, EXPECTED.
file(REMOVE "${OUTPUT}")
execute_process(COMMAND ${LAUNCHER} "${PROGRAM}" "${FUNCTION}" "${INPUT}" "${OUTPUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${FUNCTION} failed: ${result}")
endif()
file(READ "${OUTPUT}" actual HEX)
file(READ "${EXPECTED}" expected HEX)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "${OUTPUT} differs from ${EXPECTED}")
endif()
