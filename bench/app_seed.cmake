project_bench(seed_store LIBS korblin_core peers ${MSEED_LIBRARY})
