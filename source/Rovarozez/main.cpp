// Rovarozez runs JSON command files, which edit, solve and read models.

#include "Rovarozez/GatewaySync/ServerGatewaySynchroniser.h"
#include "Rovarozez/RunRovarozez.h"

#include <iostream>

int main(int argc, char** argv)
{
    try {
        CommandProcessor::setGatewaySynchroniserFactory(GatewaySync::makeServerGatewaySynchroniser);
        return CommandProcessor::runRovarozez(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "Unhandled exception: " << error.what() << '\n';
    } catch (...) {
        std::cerr << "Unknown exception\n";
    }
    return EXIT_FAILURE;
}
