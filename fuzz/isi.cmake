project_fuzz(isi_pack LIBS isi iacp util logio)
project_fuzz(isi_ts LIBS isi iacp util logio)
project_fuzz(isi_codec LIBS util logio)
project_fuzz(isi_spec LIBS isi iacp util logio)
