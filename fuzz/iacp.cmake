project_fuzz(iacp_frame LIBS iacp util logio)
project_fuzz(iacp_isi_read LIBS isi iacp util logio)
project_fuzz(iacp_isi_lists LIBS isi iacp util logio)
