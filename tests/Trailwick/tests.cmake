suite_tests(Trailwick TrailwickLib Qt5::Test PROGRAMS Trailwick QuorvaneSolverQueue SchedulerServer GatewayServer Helmstead)
