project_fuzz(xfer_cnf LIBS xfer ida ida10 liss util logio)
project_fuzz(xfer_wav LIBS xfer ida ida10 liss util logio)
