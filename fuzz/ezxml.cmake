project_fuzz(ezxml LIBS ezxml)
