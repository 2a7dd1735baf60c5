suite_tests(Gateway/IButton GatewayIButton)
