suite_tests(ModelStore ModelStore ModelStoreServerLib Qt5::Network PROGRAMS ModelStoreServer)
