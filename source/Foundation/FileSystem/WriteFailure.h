#pragma once

#include <string>

namespace FileSystem {

/// Why the system refused a write, as a sentence for the end of a message, such as "The disk is full (No space left on
/// device)." Empty for 0. In English whatever the locale, whose texts need not even be UTF-8.
std::string writeFailureReason(int error);

} // namespace FileSystem
