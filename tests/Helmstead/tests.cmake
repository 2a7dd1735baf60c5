suite_tests(Helmstead HelmsteadLib Qt5::Test PROGRAMS Helmstead GatewayServer Marlstone ModelStoreServer LibraryService QuorvaneSolverQueue Nestrel Rovarozez
            SchedulerServer)
qt5_wrap_cpp(helmstead_test_mocs Helmstead/ConnectionStandIn.h)
target_sources(test_Helmstead PRIVATE ${helmstead_test_mocs})
add_dependencies(test_Helmstead help_pages)
