project_bench(kvrdb LIBS kvrdb qtdb support)
target_compile_definitions(bench_kvrdb PRIVATE KVR_SCHEMA_DIR="${CMAKE_SOURCE_DIR}/sql")
