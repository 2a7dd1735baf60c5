#pragma once

// The C library picks fused multiply-add versions of exp, log and pow where the processor has the instruction, and
// their last bits differ from the plain ones'. Our own code is compiled without contraction.

/// Whether the C library's mathematics uses fused multiply-add in this process.
bool isFusedMultiplyAddEnabled();

/// The library chooses while a program is loaded, so this starts the running program again with the instruction
/// hidden. It returns when there is nothing to switch off, or when that fails. Call it first in `main`.
void restartWithoutFusedMultiplyAdd(char** argv);
