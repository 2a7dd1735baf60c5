#pragma once

// The solver's cell arrays are a few hundred kilobytes each and, together, larger than the processor's caches; with the
// C library's defaults each is a mapping of its own, given back and faulted in again page by page whenever it is freed
// and allocated anew, and the 4 KB pages of them all are more than the address translation caches hold. The
// allocator's tunables keep them in its heap, grown in large steps, and ask the kernel for 2 MB pages there; they
// change where the arrays lie, never what is computed. The tunables are read only while the program loads, so the
// solver's programs start themselves again with them (Restart.h).

#include <optional>
#include <string>

/// The value of GLIBC_TUNABLES for large pages, given its value now, or nothing when it has them already or sets the
/// allocator's tunables itself, which are then left as they are.
std::optional<std::string> tunablesForLargePages(const std::string& tunables);
