# Windows DLL details: export table, version record, runtime linking.
target_sources(inicodec PRIVATE "${PROJECT_SOURCE_DIR}/src/frame/inicodec.def")
set_target_properties(inicodec PROPERTIES PREFIX "" RUNTIME_OUTPUT_NAME inicodec)
