suite_tests(Stowhaven/ChangeRequests Stowhaven Foundation)
suite_tests(Stowhaven/Checks Stowhaven SolveJob)
suite_tests(Stowhaven Stowhaven Geometry Qt5::Widgets Qt5::Test PROGRAMS ModelStoreServer)
# The windows' pictures are taken under a real X server too.
add_test(NAME StowhavenScreenshotsUnderXvfb
         COMMAND xvfb-run -a $<TARGET_FILE:test_Stowhaven> --gtest_filter=*Screenshot*)
set_tests_properties(StowhavenScreenshotsUnderXvfb PROPERTIES TIMEOUT 300 LABELS unit)
suite_tests(Stowhaven/Maintenance Stowhaven Foundation Qt5::Network PROGRAMS ModelStoreServer)
suite_tests(Stowhaven/Upload Stowhaven EntityGUI Foundation Qt5::Network Qt5::Widgets Qt5::Test PROGRAMS ModelStoreServer)
suite_tests(Stowhaven/Updater Stowhaven Foundation Qt5::Network PROGRAMS ModelStoreServer)
suite_tests(Stowhaven/LoadingBay Stowhaven Foundation Qt5::Network PROGRAMS ModelStoreServer)
