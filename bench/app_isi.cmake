project_bench(isi_store LIBS korblin_core peers)
