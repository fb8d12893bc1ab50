project_fuzz(support_ini LIBS support Qt5::Core)
project_fuzz(support_args LIBS support Qt5::Core)
project_fuzz(support_streams LIBS support Qt5::Core)
project_fuzz(support_datetext LIBS support Qt5::Core)
