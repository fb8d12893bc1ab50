project_fuzz(util_parse LIBS util logio)
project_fuzz(util_time LIBS util logio)
