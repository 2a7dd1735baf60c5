suite_tests(Suite HelmsteadLib EquipmentEditorLib TrailwickLib HPCClient Qt5::Test
            PROGRAMS Helmstead QuorvaneSolver Trailwick QuorvaneSolverQueue ModelStoreServer LibraryService
                     SchedulerServer GatewayServer Nestrel Rovarozez)
# The installed tree is made by the build's own install.
target_compile_definitions(test_Suite PRIVATE SUITE_BUILD_DIR="${PROJECT_BINARY_DIR}" CMAKE_COMMAND="${CMAKE_COMMAND}")
