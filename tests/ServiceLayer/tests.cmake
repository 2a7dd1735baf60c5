# The limits are shown against every server that the layer serves.
suite_tests(ServiceLayer ServiceLayer EntityModel
            PROGRAMS QuorvaneSolverQueue SchedulerServer LibraryService GatewayServer)
target_compile_definitions(test_ServiceLayer PRIVATE SERVICE_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/ServiceLayer")
