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
  endif()
endfunction()

# project_tests(DIR LIBS lib...)
# One GoogleTest program per tests/DIR/test_*.cpp. A file named
# test_*_slow.cpp holds tests that sit through the protocols' fixed waits:
# they carry the label "slow" (and still run by default).
function(project_tests dir)
  cmake_parse_arguments(PT "QT" "" "LIBS" ${ARGN})
  file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(src ${tsrcs})
    get_filename_component(base ${src} NAME_WE)
    set(exe ${dir}_${base})
    add_executable(${exe} ${src})
    if(PT_QT)
      # Qt tests get a main() that owns one QApplication (tests/common); a
      # test file with a main() of its own keeps it, as the archive's is then
      # not pulled in.
      if(NOT TARGET qt_test_main)
        add_library(qt_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/common/qt_test_main.cpp)
        target_link_libraries(qt_test_main PUBLIC Qt5::Widgets GTest::gtest)
      endif()
      target_link_libraries(${exe} PRIVATE ${PT_LIBS} Qt5::Widgets Qt5::Test GTest::gtest GTest::gmock qt_test_main)
    else()
      target_link_libraries(${exe} PRIVATE ${PT_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    endif()
    target_compile_definitions(${exe} PRIVATE TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
    if(PT_QT)
      set_target_properties(${exe} PROPERTIES AUTOMOC ON)
    endif()
    set(labels ${dir})
    # A bound for a hung test only: a loaded machine (CI on two cores, other
    # work beside it) takes several times as long as an idle one over the
    # window-system and store tests, and must not fail them for it.
    set(timeout 300)
    if(base MATCHES "_slow$")
      # One label only: gtest_discover_tests flattens its PROPERTIES, so a
      # second label would shift the properties after it.
      set(labels slow)
      set(timeout 600)
    endif()
    gtest_discover_tests(${exe}
      TEST_PREFIX "${dir}."
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${labels}" TIMEOUT ${timeout}
                 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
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
