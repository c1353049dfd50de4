# How tests are registered with CTest, for tests/CMakeLists.txt and
# tests/core/CMakeLists.txt alike. Every test has one of two labels: `slow`
# for the few that take more than a second or two (regenerating data from its
# sources, installing, packaging, a gigabyte through a pipe, a Dask cluster),
# `quick` for all others. `ctest -L quick` runs the quick ones; `ctest` (and
# ./build.sh test) runs everything.
include(GoogleTest)

# duvaline_add_test(<name> SOURCES <src>... [LIBS <lib>...] [PREFIX <prefix>] [SLOW <filter>])
# One GoogleTest executable, its tests registered with CTest one by one, each
# name preceded by PREFIX (for a test file built into two executables). The
# tests that the GoogleTest filter SLOW selects (Suite.name, ':' between
# several) are labelled slow.
function(duvaline_add_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX;SLOW" "SOURCES;LIBS")
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${arg_LIBS})
    set(options DISCOVERY_TIMEOUT 60)
    if(arg_PREFIX)
        list(APPEND options TEST_PREFIX ${arg_PREFIX})
    endif()
    if(arg_SLOW)
        gtest_discover_tests(${name} ${options} TEST_FILTER "${arg_SLOW}" PROPERTIES LABELS slow)
        gtest_discover_tests(${name} ${options} TEST_FILTER "-${arg_SLOW}" PROPERTIES LABELS quick)
    else()
        gtest_discover_tests(${name} ${options} PROPERTIES LABELS quick)
    endif()
endfunction()

# duvaline_label_tests(<test>... [SLOW])
# The label of tests registered with add_test, from the directory that
# registered them.
function(duvaline_label_tests)
    cmake_parse_arguments(PARSE_ARGV 0 arg "SLOW" "" "")
    if(arg_SLOW)
        set_tests_properties(${arg_UNPARSED_ARGUMENTS} PROPERTIES LABELS slow)
    else()
        set_tests_properties(${arg_UNPARSED_ARGUMENTS} PROPERTIES LABELS quick)
    endif()
endfunction()
