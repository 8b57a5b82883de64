# Compresses a manual page as Debian's policy asks (gzip -9n): no file name or
# time stored, so every build makes the same bytes.
#   cmake -DGZIP=gzip -DINPUT=inicodec.1 -DOUTPUT=inicodec.1.gz -P compress_man_page.cmake
execute_process(COMMAND "${GZIP}" -9n -c "${INPUT}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE _gzip_failed)
if(_gzip_failed)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "gzip could not compress ${INPUT}: ${_gzip_failed}")
endif()
