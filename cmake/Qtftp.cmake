# Helpers shared by every area's CMakeLists.txt.

# Warnings on every target of ours; -Werror when QTFTP_WERROR is set (CI).
function(qtftp_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(QTFTP_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# qtftp_area_library(<area> SOURCES ...): the static library of one area. Its headers are
# included by paths that start at src/ ("platform/PlatformPath.h").
function(qtftp_area_library area)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_library(${area} STATIC ${ARG_SOURCES})
  target_include_directories(${area} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  qtftp_warnings(${area})
  target_compile_options(${area} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-g1>")
  # Eight files to a compiled unit, as the tests: on two cores this halves the libraries'
  # compile time, most of which goes to parsing the headers they share. Files whose own helpers
  # or constants have the name of another file's are compiled alone (qtftp_compile_alone).
  set_target_properties(${area} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
endfunction()

# Test code is compiled lighter than the product: -O1 where the product has -O2, about half
# the compile time (most of which goes to optimising test bodies that run once); line tables
# only, as the product. The product's own code under test keeps its flags.
function(qtftp_test_code target)
  target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo,Release>:-O1;-g1>")
endfunction()

# qtftp_area_tests(<name> [LABEL <label>] SOURCES ... LIBS ...): one GoogleTest executable,
# <name>_tests. gtest_discover_tests runs every test in a process of its own, which the
# runtime's process-wide singletons need, and labels each (default: the name) so that
# `ctest -L <label>` runs one area. More sources may be added later with target_sources.
function(qtftp_area_tests area)
  cmake_parse_arguments(ARG "" "TIMEOUT;LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL ${area})
  endif()
  add_executable(${area}_tests ${ARG_SOURCES})
  target_link_libraries(${area}_tests PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${area}_tests PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${area}_tests PRIVATE
    QTFTP_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QTFTP_BINARY_DIR="${PROJECT_BINARY_DIR}")
  qtftp_warnings(${area}_tests)
  qtftp_test_code(${area}_tests)
  # Eight test files to a compiled unit: most of a test file's compile time goes to parsing
  # GoogleTest, the standard headers and the product headers it shares with the others.
  # Files whose own helpers clash with another's are compiled alone (qtftp_compile_alone).
  set_target_properties(${area}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  gtest_discover_tests(${area}_tests
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
endfunction()

# qtftp_compile_alone(<file> ...): files of this folder compiled each in a unit of its own,
# because a helper or constant of theirs has the name of another file's in the same target.
function(qtftp_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# The tests' SQL runner (tests/imdb/SqlShell.cpp), compiled once for the tests and the
# benchmarks that fill a database: the library test_sqlshell, made by the first caller.
function(qtftp_test_sqlshell)
  if(TARGET test_sqlshell)
    return()
  endif()
  add_library(test_sqlshell STATIC ${PROJECT_SOURCE_DIR}/tests/imdb/SqlShell.cpp)
  target_include_directories(test_sqlshell PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_sqlshell PUBLIC GTest::gtest)
  qtftp_warnings(test_sqlshell)
  qtftp_test_code(test_sqlshell)
endfunction()
