suite_tests(EntityGUI EntityGUI Qt5::Test)
