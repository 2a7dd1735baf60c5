suite_tests(QueueSolve RovarozezLib HPCServices Qt5::Network PROGRAMS QuorvaneSolverQueue Nestrel Rovarozez)
target_compile_definitions(test_QueueSolve PRIVATE QUEUE_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/SolverQueue"
                                                   WITNESS="${CMAKE_CURRENT_SOURCE_DIR}/QueueSolve/witness.py")
