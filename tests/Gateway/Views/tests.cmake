suite_tests(Gateway/Views GatewayViews Qt5::Test)
