suite_tests(Gateway Gateway EntityModel Qt5::Test Qt5::Network)
