suite_tests(Gateway/DS2490 GatewayIButton)
