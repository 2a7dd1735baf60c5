suite_tests(HPCCore HPCCore)
