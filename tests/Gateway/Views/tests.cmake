suite_tests(Gateway/Views GatewayViews Qt5::Network Qt5::Test PROGRAMS GatewayServer ModelStoreServer)
