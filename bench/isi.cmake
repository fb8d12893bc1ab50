project_bench(idacodec LIBS util logio)
