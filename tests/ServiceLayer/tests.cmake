# The limits and the authorization tables are shown against every server that the layer serves; the tables are read
# from the servers themselves.
suite_tests(ServiceLayer ServiceLayer EntityModel SolverQueueLib SchedulerServerLib LibraryServiceLib GatewayServerLib
            PROGRAMS QuorvaneSolverQueue SchedulerServer LibraryService GatewayServer Trailwick)
target_compile_definitions(test_ServiceLayer PRIVATE SERVICE_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/ServiceLayer")
