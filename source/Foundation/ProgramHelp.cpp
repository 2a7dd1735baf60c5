#include "Foundation/ProgramHelp.h"

#include <fmt/core.h>

#include <cstdio>
#include <string>

bool asksForHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (const std::string_view argument = argv[i]; argument == "-help" || argument == "--help")
            return true;
    return false;
}

int printUsage(std::string_view usage)
{
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    std::fflush(stdout);
    return 0;
}

int printServerUsage(std::string_view program, std::string_view purpose, int port)
{
    return printUsage(fmt::format(
        "Usage: {0}\n\n{1}\n\n"
        "It runs in the foreground. Its settings are in $XDG_CONFIG_HOME/Orvix/Services/{0}.ini and its data under\n"
        "$XDG_DATA_HOME/Orvix/. It listens on loopback, port {2}, unless the settings say otherwise.\n"
        "SIGTERM or SIGINT saves and ends it with 0; SIGHUP reads the settings again.\n",
        program, purpose, port));
}
