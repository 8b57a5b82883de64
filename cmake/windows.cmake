# Windows DLL details: export table, version record, runtime linking.

# Names and ordinals are pinned by the .def file, not left to the linker;
# without a lib prefix the DLL is inicodec.dll, as hosts load it.
target_sources(inicodec PRIVATE
  "${PROJECT_SOURCE_DIR}/src/api/inicodec.def"
  "${PROJECT_SOURCE_DIR}/src/api/inicodec.rc")
set_target_properties(inicodec PROPERTIES PREFIX "" RUNTIME_OUTPUT_NAME inicodec)

# Windows looks for a program's DLLs beside it: the DLL and every program of
# the build (tests, the command-line host) go to one folder.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
set_target_properties(inicodec PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")

if(MINGW)
  # Link the GCC, C++ and pthread runtimes in, so that inicodec.dll imports
  # only system DLLs (KERNEL32 and the C runtime) and the test programs run
  # under Wine without MinGW's DLLs beside them. --kill-at is not used:
  # cdecl names carry no @N decoration to strip.
  target_link_options(inicodec PRIVATE -static
    # The static runtimes bring their debug sections; release DLLs drop them.
    $<$<OR:$<CONFIG:Release>,$<CONFIG:MinSizeRel>>:-s>)
  add_link_options(-static)
endif()
