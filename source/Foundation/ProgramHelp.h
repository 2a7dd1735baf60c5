#pragma once

#include <string_view>

/// True when an argument after the program's name is "-help" or "--help": the program then prints its usage and
/// ends, before it reads, makes or starts anything.
bool asksForHelp(int argc, char** argv);

/// Writes `usage` to standard output; returns 0, the exit code of a program that was asked for it.
int printUsage(std::string_view usage);

/// The usage of a server that runs in the foreground: `program`, what it is for, and the settings, data, port and
/// signals that every server of the suite shares.
int printServerUsage(std::string_view program, std::string_view purpose, int port);
