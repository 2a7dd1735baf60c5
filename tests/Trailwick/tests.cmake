suite_tests(Trailwick TrailwickLib HPCClient Qt5::Test PROGRAMS Trailwick QuorvaneSolverQueue SchedulerServer GatewayServer Helmstead ModelStoreServer
            LibraryService)
add_dependencies(test_Trailwick help_pages)
