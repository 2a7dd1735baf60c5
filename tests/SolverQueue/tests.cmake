suite_tests(SolverQueue SolverQueueLib HPCServices Qt5::Network PROGRAMS QuorvaneSolverQueue Nestrel)
target_compile_definitions(test_SolverQueue PRIVATE
    QUEUE_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/SolverQueue" SYSTEMD_UNIT="${PROJECT_BINARY_DIR}/systemd/QuorvaneSolverQueue.service")
