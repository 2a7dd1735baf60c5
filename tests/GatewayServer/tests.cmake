suite_tests(GatewayServer Gateway Qt5::Network Qt5::Test PROGRAMS GatewayServer ModelStoreServer)
target_compile_definitions(test_GatewayServer PRIVATE
    GATEWAY_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/GatewayServer"
    SYSTEMD_UNIT="${PROJECT_BINARY_DIR}/systemd/GatewayServer.service")
