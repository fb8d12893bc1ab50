project_fuzz(extras_html LIBS support Qt5::Core)
project_fuzz(extras_stream LIBS support Qt5::Core Qt5::Sql)
