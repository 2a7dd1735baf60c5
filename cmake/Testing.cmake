# How a folder of tests/ becomes a GoogleTest program under CTest.

find_package(GTest REQUIRED)
include(GoogleTest)

# Debian's own interpreter: only it sees the VTK and SciPy packages.
set(SUITE_PYTHON /usr/bin/python3)
set(SUITE_TEST_TIMEOUT 600)
set(SUITE_SLOW_TEST_TIMEOUT 3600)
if(SUITE_SANITIZE)
    # The sanitizers slow the solver's arithmetic some ten times over: a solve to its floor that takes a minute here
    # takes more than ten minutes there.
    math(EXPR SUITE_TEST_TIMEOUT "${SUITE_TEST_TIMEOUT} * 8")
    math(EXPR SUITE_SLOW_TEST_TIMEOUT "${SUITE_SLOW_TEST_TIMEOUT} * 8")
endif()
set(SUITE_MPI_ENVIRONMENT OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_mpi_yield_when_idle=1)

function(suite_test_program name folder)
    file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE TestSupport ${ARGN})
    # The code under test is optimised; the tests themselves only need to compile quickly.
    target_compile_options(${name} PRIVATE -O0)
    add_dependencies(${name} config)
endfunction()

function(suite_discover_tests name label)
    set(common DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
    gtest_discover_tests(${name} ${common} TEST_FILTER "-Slow*"
                         PROPERTIES TIMEOUT ${SUITE_TEST_TIMEOUT} LABELS ${label})
    gtest_discover_tests(${name} ${common} TEST_FILTER "Slow*-SlowOnFourRanks*" PROPERTIES TIMEOUT ${SUITE_SLOW_TEST_TIMEOUT}
                         LABELS ${label}-slow)
    gtest_discover_tests(${name} ${common} TEST_FILTER "SlowOnFourRanks*" PROPERTIES TIMEOUT ${SUITE_SLOW_TEST_TIMEOUT} PROCESSORS 4
                         LABELS ${label}-slow)
endfunction()

# suite_tests(<folder> <library>... [PROGRAMS <target>...] [LABEL <label>])
# Makes test_<folder> of the folder's sources; PROGRAMS are built first because the tests run them. Suites whose names
# begin with "Slow" are labelled slow, and those that begin with "SlowOnFourRanks" hold four processors. A sub-folder
# "mpi" becomes a second program, run as a whole on three ranks.
function(suite_tests folder)
    cmake_parse_arguments(arg "" "LABEL" "PROGRAMS" ${ARGN})
    if(NOT arg_LABEL)
        set(arg_LABEL unit)
    endif()
    string(REPLACE "/" "_" name test_${folder})

    file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
    if(sources)
        suite_test_program(${name} ${folder} ${arg_UNPARSED_ARGUMENTS} GTest::gmock_main)
        suite_discover_tests(${name} ${arg_LABEL})
        if(arg_PROGRAMS)
            add_dependencies(${name} ${arg_PROGRAMS})
        endif()
    endif()

    file(GLOB sources CONFIGURE_DEPENDS ${folder}/mpi/*.cpp)
    if(sources)
        suite_test_program(${name}_mpi ${folder}/mpi ${arg_UNPARSED_ARGUMENTS} VentrixParallel)
        target_sources(${name}_mpi PRIVATE ${PROJECT_SOURCE_DIR}/tests/Support/mpi/main.cpp)
        add_test(NAME ${name}_mpi
                 COMMAND ${MPIEXEC_EXECUTABLE} -np 3 --oversubscribe --bind-to none $<TARGET_FILE:${name}_mpi>)
        set_tests_properties(${name}_mpi PROPERTIES PROCESSORS 3 TIMEOUT ${SUITE_TEST_TIMEOUT} LABELS ${arg_LABEL}
                                                    ENVIRONMENT "${SUITE_MPI_ENVIRONMENT}")
    endif()
endfunction()
