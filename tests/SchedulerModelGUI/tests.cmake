suite_tests(SchedulerModelGUI SchedulerModelGUI Qt5::Test
            PROGRAMS SchedulerServer ModelStoreServer QuorvaneSolverQueue Nestrel Rovarozez GatewayServer)
target_compile_definitions(test_SchedulerModelGUI PRIVATE
    SCHEDULER_GUI_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/SchedulerModelGUI")
