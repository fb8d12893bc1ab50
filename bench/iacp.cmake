project_bench(isi_fetch LIBS isi iacp util logio peers)
