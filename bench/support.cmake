project_bench(tablesort LIBS support Qt5::Widgets)
