suite_tests(ServiceGUI ServiceGUI Qt5::Test)
