project_fuzz(support2_timetext LIBS support Qt5::Core)
# The time texts live with the program, which a fuzz build leaves out.
target_sources(fuzz_support2_timetext PRIVATE ${CMAKE_SOURCE_DIR}/app/settings/timetext.cpp)
target_include_directories(fuzz_support2_timetext PRIVATE ${CMAKE_SOURCE_DIR}/app ${CMAKE_SOURCE_DIR}/lib)
project_fuzz(support2_words LIBS support Qt5::Core)
