suite_tests(Rovarozez/StoreCommands RovarozezLib Stowhaven Qt5::Network PROGRAMS Rovarozez ModelStoreServer)
