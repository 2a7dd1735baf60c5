#pragma once

// The C library reads its tunables (GLIBC_TUNABLES) only while a program loads, so a program that wants its own starts
// itself again, once, with them set: the allocator's for large pages (LargePages.h) and, on request, the mathematics'
// without fused multiply-add (MathConsistency.h). The programs that it starts inherit the variable, and so have them
// from the start. A tool that runs the program but does not follow it into its new start (an emulator, valgrind
// without --trace-children=yes) is left behind unless the variable has them already.

#include <optional>
#include <string>

/// The value of GLIBC_TUNABLES to start with, given its value now, or nothing when it has every setting already. A
/// user's own settings are kept: an allocator's tunable of theirs leaves the allocator alone, and the mathematics'
/// setting, when asked for, goes after theirs.
std::optional<std::string> tunablesForStart(const std::string& tunables, bool withoutFusedMultiplyAdd);

/// Starts the running program again with the tunables of tunablesForStart; under a limit of the address space
/// (ulimit -v), with the mathematics' setting alone, if it is asked for. It returns when they are set already, or
/// when that fails (the variable then keeps them for the programs that this one starts). Call it first in `main`.
void restartWithTunables(char** argv, bool withoutFusedMultiplyAdd);
