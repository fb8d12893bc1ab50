project_bench(msrecord LIBS seedlink ${MSEED_LIBRARY})
