suite_tests(Gateway/Views GatewayViews Qt5::Network Qt5::Test PROGRAMS GatewayServer ModelStoreServer)
target_compile_definitions(test_Gateway_Views PRIVATE VIEWS_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/Gateway/Views")
