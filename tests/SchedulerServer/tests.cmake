suite_tests(SchedulerServer SchedulerServerLib Qt5::Network PROGRAMS SchedulerServer Rovarozez QuorvaneSolverQueue)
target_compile_definitions(test_SchedulerServer PRIVATE
    SCHEDULER_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/SchedulerServer"
    SYSTEMD_UNIT="${PROJECT_BINARY_DIR}/systemd/SchedulerServer.service")
