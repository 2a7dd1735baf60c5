#pragma once

// The C library picks fused multiply-add versions of exp, log and pow where the processor has the instruction, and
// their last bits differ from the plain ones'. Our own code is compiled without contraction.

#include <optional>
#include <string>

/// Whether the C library's mathematics uses fused multiply-add in this process.
bool isFusedMultiplyAddEnabled();

/// The library chooses while a program is loaded, so a program that wants the instruction hidden starts again (see
/// Restart.h) with this value of GLIBC_TUNABLES, given its value now; nothing when the setting ends it already.
std::optional<std::string> tunablesWithoutFusedMultiplyAdd(const std::string& tunables);
