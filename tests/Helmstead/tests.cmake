suite_tests(Helmstead HelmsteadLib Qt5::Test PROGRAMS Helmstead)
