project_fuzz(cmdline_job LIBS support Qt5::Core Qt5::Widgets)
# The command-line reader lives with the program, which a fuzz build leaves out.
target_sources(fuzz_cmdline_job PRIVATE ${CMAKE_SOURCE_DIR}/app/windows/korblinDlg_cmdline.cpp ${CMAKE_SOURCE_DIR}/app/settings/krsets.cpp)
target_include_directories(fuzz_cmdline_job PRIVATE ${CMAKE_SOURCE_DIR}/app ${CMAKE_SOURCE_DIR}/lib)
