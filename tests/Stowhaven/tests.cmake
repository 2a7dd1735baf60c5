suite_tests(Stowhaven/ChangeRequests Stowhaven Foundation)
suite_tests(Stowhaven/Checks Stowhaven)
