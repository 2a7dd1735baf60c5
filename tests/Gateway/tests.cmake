suite_tests(Gateway Gateway EntityModel)
