project_bench(writer LIBS korblin_core)
