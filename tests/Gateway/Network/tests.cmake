suite_tests(Gateway/Network GatewayNetwork EntityModel Qt5::Network)
target_compile_definitions(test_Gateway_Network PRIVATE NETWORK_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/Gateway/Network")
