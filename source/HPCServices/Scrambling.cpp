#include "HPCServices/Scrambling.h"

#include <array>
#include <cstdint>

// The record: the time and the text's length, four bytes each with the lowest first, and then the text, padded to a
// multiple of four. The time's bytes are shifted by fixed offsets, and all others by a sequence that the time seeds.

namespace HPCServices::Scrambling {

namespace {

constexpr std::string_view alphabet = "KdTqWmZbHxNfRjVs";
constexpr std::array<std::uint8_t, 4> timeOffsets = {0x5b, 0xc1, 0x2e, 0x97};
constexpr std::size_t headerBytes = 8;

/// A linear congruential sequence.
class Disguise {
public:
    explicit Disguise(std::uint32_t seed) : state_(seed) {}

    std::uint8_t next()
    {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(state_ >> 16);
    }

private:
    std::uint32_t state_;
};

std::uint32_t stampOf(Time time)
{
    return static_cast<std::uint32_t>(std::chrono::system_clock::to_time_t(time));
}

} // namespace

std::string scrambleText(std::string_view text, Time now)
{
    std::string scrambled;
    if (text.empty())
        return scrambled;
    const auto put = [&](std::size_t byte) { scrambled += {alphabet[byte >> 4 & 15], alphabet[byte & 15]}; };

    const std::uint32_t stamp = stampOf(now);
    for (int i = 0; i < 4; ++i)
        put((stamp >> 8 * i) + timeOffsets[i]);
    Disguise disguise(stamp);
    for (int i = 0; i < 4; ++i)
        put((text.size() >> 8 * i) + disguise.next());
    for (const char c : text)
        put(static_cast<std::uint8_t>(c) + disguise.next());
    while (scrambled.size() < scrambledSize(text.size()))
        put(disguise.next());
    return scrambled;
}

std::optional<std::string> unscrambleText(std::string_view scrambled, std::chrono::seconds window, Time now)
{
    if (scrambled.size() % 2 != 0 || scrambled.size() < 2 * headerBytes)
        return std::nullopt;
    const std::size_t payloadBytes = scrambled.size() / 2 - headerBytes;
    const auto take = [&](std::uint8_t shift) -> std::uint32_t {
        const std::size_t byte = alphabet.find(scrambled[0]) << 4 | alphabet.find(scrambled[1]);
        scrambled.remove_prefix(2);
        return static_cast<std::uint8_t>(byte - shift);
    };

    std::uint32_t stamp = 0;
    for (int i = 0; i < 4; ++i)
        stamp |= take(timeOffsets[i]) << 8 * i;
    const std::chrono::seconds age(static_cast<std::int32_t>(stampOf(now) - stamp));
    if (std::chrono::abs(age) > window)
        return std::nullopt;

    Disguise disguise(stamp);
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= take(disguise.next()) << 8 * i;
    if (length > payloadBytes)
        return std::nullopt;

    std::string text(length, '\0');
    for (char& c : text)
        c = static_cast<char>(take(disguise.next()));
    return text;
}

} // namespace HPCServices::Scrambling
