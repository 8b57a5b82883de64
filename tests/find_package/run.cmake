# Installs the build into a scratch prefix, builds the consumer against it
# and runs it on the worked example. Arguments: BUILD_DIR, SOURCE_DIR, WORK_DIR.
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK_DIR}/prefix"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(result)
  message(FATAL_ERROR "install failed: ${result}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}/tests/find_package" -B "${WORK_DIR}/build"
                        "-DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix" RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "configuring the consumer failed: ${result}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK_DIR}/build" RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "building the consumer failed: ${result}")
endif()
execute_process(COMMAND "${WORK_DIR}/build/consumer" "${SOURCE_DIR}/examples/window.bini" "${WORK_DIR}/window.ini"
                RESULT_VARIABLE result)
file(READ "${WORK_DIR}/window.ini" actual HEX)
file(READ "${SOURCE_DIR}/tests/golden/window.ini" expected HEX)
if(result OR NOT actual STREQUAL expected)
  message(FATAL_ERROR "the consumer's conversion failed (${result}) or differs from the golden text")
endif()
