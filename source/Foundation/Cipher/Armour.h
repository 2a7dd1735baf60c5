#pragma once

#include <string>
#include <string_view>

/// The bytes as uuencoded lines, each ended by "\r\n", without the "begin" and "end" lines.
std::string armourBytes(std::string_view bytes);

/// The inverse, padded with zeros to a multiple of 8 bytes. A line that is cut short ends the decoding.
std::string unarmourText(std::string_view text);
