#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The form of the texts between Nestrel and a host program. It disguises a text and ties it to the moment of sending;
// it is no cipher. The routines give and take strings, in place of filling a caller's buffer after a first call that
// asks for its size: the form on the socket is the same, and there is no buffer to be sized wrongly or left without
// its terminating zero. The time is a parameter, so that the window can be tried without waiting.

namespace HPCServices::Scrambling {

using Time = std::chrono::system_clock::time_point;

/// What Nestrel sends first. The host answers with texts of one argument a line.
inline constexpr std::string_view hostGreeting = "Nestrel is ready";
/// For how long either side accepts a text.
inline constexpr std::chrono::seconds hostWindow{300};

/// The number of characters that a text of that many bytes is scrambled to.
constexpr std::size_t scrambledSize(std::size_t bytes)
{
    return 2 * (8 + (bytes + 3) / 4 * 4);
}

/// Empty for the empty text.
std::string scrambleText(std::string_view text, Time now = std::chrono::system_clock::now());
/// The text that `scrambled` begins with. Nothing when it is cut short, or was not made within `window` of now.
std::optional<std::string> unscrambleText(std::string_view scrambled, std::chrono::seconds window = hostWindow,
                                          Time now = std::chrono::system_clock::now());

} // namespace HPCServices::Scrambling
