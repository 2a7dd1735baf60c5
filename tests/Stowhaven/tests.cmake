suite_tests(Stowhaven/ChangeRequests Stowhaven Foundation)
suite_tests(Stowhaven/Checks Stowhaven)
suite_tests(Stowhaven/Maintenance Stowhaven Foundation Qt5::Network PROGRAMS ModelStoreServer)
suite_tests(Stowhaven/Upload Stowhaven Foundation Qt5::Network Qt5::Widgets Qt5::Test PROGRAMS ModelStoreServer)
