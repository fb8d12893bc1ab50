project_fuzz(seedlink_streamlist LIBS seedlink)
project_fuzz(seedlink_session LIBS seedlink)
