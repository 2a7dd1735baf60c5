suite_tests(Suite HelmsteadLib EquipmentEditorLib TrailwickLib HPCClient Qt5::Test
            PROGRAMS Helmstead QuorvaneSolver Trailwick QuorvaneSolverQueue ModelStoreServer LibraryService
                     SchedulerServer GatewayServer Nestrel Rovarozez)
