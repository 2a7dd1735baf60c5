suite_tests(HPCCore HPCCore Qt5::Test)
