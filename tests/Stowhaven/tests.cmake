suite_tests(Stowhaven Stowhaven Qt5::Widgets Qt5::Test PROGRAMS ModelStoreServer)
