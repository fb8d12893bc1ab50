# Helpers shared by every folder, so that a new library, test folder, fuzz
# target or benchmark needs one line of CMake and no edit of the folders above.

# project_library(NAME [QT] [DEPS lib...])
# A static library from every .cpp under lib/NAME (subfolders included).
# Headers are reached from the lib/ root: #include "NAME/NAME.h".
function(project_library name)
  cmake_parse_arguments(PL "QT" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT srcs)
    return()
  endif()
  add_library(${name} STATIC ${srcs} ${hdrs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/lib)
  target_link_libraries(${name} PUBLIC ${PL_DEPS} Threads::Threads)
  if(PL_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    project_qt_pch(${name} ${PL_DEPS})
  endif()
endfunction()

# project_qt_pch(TARGET dep...): with clang, the headers of the Qt modules
# among the target's dependencies are precompiled once for all its sources;
# parsing them is most of what compiling a Qt source costs. (GCC's
# precompiled Qt headers are too large to load faster than they parse.)
function(project_qt_pch target)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  set(pch <QtCore/QtCore>)
  foreach(m Gui Widgets Sql Test)
    if("Qt5::${m}" IN_LIST ARGN)
      list(APPEND pch <Qt${m}/Qt${m}>)
    endif()
  endforeach()
  target_precompile_headers(${target} PRIVATE ${pch})
endfunction()

# project_tests(DIR [QT] LIBS lib... [OWN_MAIN main.cpp header.h])
# The tests/DIR/test_*.cpp files of a folder are linked into a few GoogleTest
# programs instead of one each, since compiling and linking a program against
# the sanitizers and Qt costs far more than its tests take to run:
#   DIR_tests (or DIR_FOLDER_tests below tests/app/): the folder's tests;
#   ..._slow: the test_*_slow.cpp files, tests that sit through the
#     protocols' fixed waits; they carry the label "slow" (and still run by
#     default), and the target slow_tests builds them all;
#   with OWN_MAIN, the files that include header.h form a program of their
#     own whose main() is main.cpp (a fixture that needs its application set
#     up otherwise);
#   a file with a main() of its own (a line starting "int main(") stays a
#     program of its own, DIR_test_TOPIC.
# CTest still runs every test case as a process of its own, named
# "DIR.Suite.Case" as before. project_test_program(VAR DIR test_TOPIC) gives
# the program a test file went into, for settings of one topic.
function(project_tests dir)
  cmake_parse_arguments(PT "QT" "" "LIBS;OWN_MAIN" ${ARGN})
  file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(stem ${dir})
  if(NOT folder STREQUAL dir)
    set(stem ${dir}_${folder})
  endif()
  set(main_src "")
  set(main_header "")
  if(PT_OWN_MAIN)
    list(GET PT_OWN_MAIN 0 main_src)
    list(GET PT_OWN_MAIN 1 main_header)
  endif()
  set(programs "")
  foreach(src ${tsrcs})
    get_filename_component(base ${src} NAME_WE)
    set(suffix "")
    if(base MATCHES "_slow$")
      set(suffix "_slow")
    endif()
    file(STRINGS ${src} ownmain REGEX "^int main\\(")
    set(usesmain "")
    if(main_header)
      file(STRINGS ${src} usesmain REGEX "^#include \"${main_header}\"")
    endif()
    if(ownmain)
      set(exe ${dir}_${base})
    elseif(usesmain)
      get_filename_component(mstem ${main_src} NAME_WE)
      string(REGEX REPLACE "_main$" "" mstem ${mstem})
      set(exe ${stem}_${mstem}_tests${suffix})
      set_property(GLOBAL APPEND PROPERTY ${exe}_extra ${CMAKE_CURRENT_SOURCE_DIR}/${main_src})
    else()
      set(exe ${stem}_tests${suffix})
    endif()
    if(NOT exe IN_LIST programs)
      list(APPEND programs ${exe})
      set_property(GLOBAL PROPERTY ${exe}_own ${ownmain})
    endif()
    set_property(GLOBAL APPEND PROPERTY ${exe}_srcs ${src})
    set_property(GLOBAL PROPERTY project_test_program_${dir}_${base} ${exe})
  endforeach()
  foreach(exe ${programs})
    get_property(srcs GLOBAL PROPERTY ${exe}_srcs)
    get_property(extra GLOBAL PROPERTY ${exe}_extra)
    get_property(ownmain GLOBAL PROPERTY ${exe}_own)
    if(extra)
      list(REMOVE_DUPLICATES extra)
    endif()
    add_executable(${exe} ${srcs} ${extra})
    if(PT_QT)
      # Qt tests get a main() that owns one QApplication (tests/common),
      # unless the program brings a main() of its own.
      if(NOT TARGET qt_test_main)
        add_library(qt_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/common/qt_test_main.cpp)
        target_link_libraries(qt_test_main PUBLIC Qt5::Widgets GTest::gtest)
      endif()
      target_link_libraries(${exe} PRIVATE ${PT_LIBS} Qt5::Widgets Qt5::Test GTest::gtest GTest::gmock)
      if(NOT ownmain AND NOT extra)
        target_link_libraries(${exe} PRIVATE qt_test_main)
      endif()
      set_target_properties(${exe} PROPERTIES AUTOMOC ON)
    else()
      target_link_libraries(${exe} PRIVATE ${PT_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    endif()
    project_test_build_options(${exe} "${PT_QT}")
    target_compile_definitions(${exe} PRIVATE TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
    set(labels ${dir})
    # A bound for a hung test only: a loaded machine (CI on two cores, other
    # work beside it) takes several times as long as an idle one over the
    # window-system and store tests, and must not fail them for it.
    set(timeout 300)
    # Given a resource file (scripts/test writes one, of two slots a
    # processor), CTest runs no more of these at once than it names slots.
    # The slow tests take none: they spend their time in the protocols'
    # fixed waits, so they run beside the rest, and start first (a high
    # cost), as the longest.
    set(sched RESOURCE_GROUPS cpu:1)
    if(exe MATCHES "_slow$")
      # One label only: gtest_discover_tests flattens its PROPERTIES, so a
      # second label would shift the properties after it.
      set(labels slow)
      set(timeout 600)
      set(sched COST 1000)
      # scripts/test builds these first and runs them while it builds the
      # rest.
      if(NOT TARGET slow_tests)
        add_custom_target(slow_tests)
      endif()
      add_dependencies(slow_tests ${exe})
    endif()
    gtest_discover_tests(${exe}
      TEST_PREFIX "${dir}."
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${labels}" TIMEOUT ${timeout} ${sched}
                 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
endfunction()

# project_test_program(VAR DIR test_TOPIC): the test program that the file
# test_TOPIC.cpp of project_tests(DIR ...) went into.
function(project_test_program var dir base)
  get_property(exe GLOBAL PROPERTY project_test_program_${dir}_${base})
  if(NOT exe)
    message(FATAL_ERROR "no test program holds ${dir}/${base}.cpp")
  endif()
  set(${var} ${exe} PARENT_SCOPE)
endfunction()

# project_test_cost(EXE REGEX COST): the tests of program EXE whose names
# (with the folder's prefix) match REGEX get COST, so that CTest starts
# them before those without one (and after the slow ones): on a clean tree
# CTest knows no test's time, and a long test started last is the run's
# tail. Called after the folder's project_tests.
function(project_test_cost exe regex cost)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_cost.cmake)
  file(WRITE ${file}
       "foreach(t IN LISTS ${exe}_TESTS)\n"
       "  if(t MATCHES [==[${regex}]==])\n"
       "    set_tests_properties(\"\${t}\" PROPERTIES COST ${cost})\n"
       "  endif()\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# The test code itself is compiled without optimisation: it is what the
# build spends most of its time on, and the code under test (the libraries)
# keeps the build type's flags. With clang, the headers every test program
# includes are precompiled once for all of them (once for the Qt programs,
# once for the others): parsing them costs a program more than most of its
# files do. clang takes a precompiled header made with the same flags and
# fewer definitions, as the programs' own ones (a schema folder, the Qt
# modules a library brings) are.
function(project_test_build_options exe qt)
  target_compile_options(${exe} PRIVATE -O0)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  set(pch project_test_pch)
  if(qt)
    set(pch project_test_qt_pch)
  endif()
  if(NOT TARGET ${pch})
    set(src ${CMAKE_BINARY_DIR}/${pch}.cpp)
    if(NOT EXISTS ${src})
      file(WRITE ${src} "")
    endif()
    add_library(${pch} OBJECT ${src})
    target_compile_options(${pch} PRIVATE -O0)
    target_compile_definitions(${pch} PRIVATE TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
    target_link_libraries(${pch} PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(${pch} PRIVATE <gtest/gtest.h> <string> <vector> <memory> <functional> <cstring>
                              <cmath> <chrono> <thread> <atomic>)
    if(qt)
      target_link_libraries(${pch} PRIVATE Qt5::Widgets Qt5::Test)
      project_qt_pch(${pch} Qt5::Gui Qt5::Widgets Qt5::Test)
    endif()
  endif()
  target_precompile_headers(${exe} REUSE_FROM ${pch})
endfunction()

# project_fuzz(NAME LIBS lib...)
# fuzz/fuzz_NAME.cpp -> libFuzzer program fuzz_NAME; seeds in fuzz/corpus/NAME.
function(project_fuzz name)
  cmake_parse_arguments(PF "" "" "LIBS" ${ARGN})
  add_executable(fuzz_${name} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_${name}.cpp)
  target_link_libraries(fuzz_${name} PRIVATE ${PF_LIBS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_all fuzz_${name})
endfunction()

# project_bench(NAME LIBS lib...)
# bench/bench_NAME.cpp -> Google Benchmark program bench_NAME.
function(project_bench name)
  cmake_parse_arguments(PB "" "" "LIBS" ${ARGN})
  add_executable(bench_${name} ${CMAKE_CURRENT_SOURCE_DIR}/bench_${name}.cpp)
  target_link_libraries(bench_${name} PRIVATE ${PB_LIBS} benchmark::benchmark)
endfunction()
