# The limits and the authorization tables are shown against every server that the layer serves; the tables are read
# from the servers themselves. Every client of the suite is shown against a port that another account holds.
suite_tests(ServiceLayer ServiceLayer EntityModel SolverQueueLib SchedulerServerLib LibraryServiceLib GatewayServerLib
            HelmsteadLib TrailwickLib HPCClient ModelStore
            PROGRAMS QuorvaneSolverQueue SchedulerServer LibraryService GatewayServer Trailwick ModelStoreServer)
target_compile_definitions(test_ServiceLayer PRIVATE SERVICE_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/ServiceLayer")
