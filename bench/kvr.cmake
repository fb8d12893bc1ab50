project_bench(kvr_writer LIBS korblin_core)
target_compile_definitions(bench_kvr_writer PRIVATE KVR_SCHEMA_DIR="${CMAKE_SOURCE_DIR}/sql")
