suite_tests(ModelStore ModelStore Qt5::Network PROGRAMS ModelStoreServer)
