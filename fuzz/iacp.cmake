project_fuzz(iacp_frame LIBS iacp util logio)
