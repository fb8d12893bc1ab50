project_fuzz(liss_unpack LIBS liss util logio)
project_fuzz(ida10_unpack LIBS ida10 liss util logio)
project_fuzz(ida_dhead LIBS ida ida10 liss util logio)
project_fuzz(ida_decompress LIBS ida ida10 liss util logio)
