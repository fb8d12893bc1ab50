project_fuzz(msrecord LIBS seedlink)
project_fuzz(arclink_status LIBS seedlink)
project_fuzz(arclink_download LIBS seedlink)
