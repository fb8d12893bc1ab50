project_bench(writer LIBS korblin_core)
project_bench(writer_mseed LIBS korblin_core ${MSEED_LIBRARY})
