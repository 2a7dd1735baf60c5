#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

/// The 1-Wire line and what is built on its time slots alone: the ROM search, device selection, the CRCs and the
/// scratchpad memory access that the DS1921 and DS1923 share. An adapter (USB, or the simulated one of the tests) gives
/// only the slots; everything here is the same for both.
namespace IButton {

/// A device's ROM id as the search returns it: byte 0 the family code, bytes 1 to 6 the serial number, byte 7 the CRC.
using RomId = std::array<std::uint8_t, 8>;

/// The line or the adapter failed (a short, a device that answered garbage, a lost USB device): the transaction is
/// abandoned.
class OneWireError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One adapter's 1-Wire line at regular speed. Bytes go least significant bit first; reading is writing 1s, which a
/// device answers by holding the line low for its 0 bits (wired AND).
class OneWireLink {
public:
    virtual ~OneWireLink() = default;

    /// The reset pulse; true when a device answered with a presence pulse. Throws `OneWireError` on a short.
    virtual bool reset() = 0;
    /// One time slot: writes the bit and returns the level read.
    virtual bool touchBit(bool bit) = 0;
    /// Eight slots, least significant bit first.
    virtual std::uint8_t touchByte(std::uint8_t byte);
    /// Each byte touched in place.
    virtual void touchBlock(std::span<std::uint8_t> bytes);
    /// Writes the byte, then holds the line at 5 V through the strong pull-up for `hold`.
    virtual void writeBytePowered(std::uint8_t byte, std::chrono::milliseconds hold) = 0;
    /// Lets a device finish what it was told (a copy into its memory), with the line idle.
    virtual void pause(std::chrono::milliseconds time) = 0;
};

/// The adapters of the computer, by number from 0.
class OneWireAdapters {
public:
    virtual ~OneWireAdapters() = default;
    /// The opened adapter, or null with the reason in `error` when there is none of that number or it cannot be used.
    virtual std::unique_ptr<OneWireLink> open(int number, std::string& error) = 0;
};

/// Dallas CRC-8 (x^8 + x^5 + x^4 + 1, least significant bit first), as byte 7 of a ROM id holds it over bytes 0 to 6.
std::uint8_t crc8(std::span<const std::uint8_t> bytes);
/// CRC-16 (x^16 + x^15 + x^2 + 1, least significant bit first) from `crc`; the devices send it inverted, low byte
/// first.
std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0);

/// The ROM commands that every device answers.
constexpr std::uint8_t searchRom = 0xF0;
constexpr std::uint8_t matchRom = 0x55;

/// The ROM ids of one family in search order, at most `maximum`: the Search ROM [F0h] with the discrepancy algorithm,
/// started at the family code. Throws `OneWireError` for a ROM id whose CRC is wrong (a noisy line).
std::vector<RomId> searchFamily(OneWireLink& link, std::uint8_t family, int maximum);
/// Reset and Match ROM [55h]: false when no device answered the reset.
bool selectDevice(OneWireLink& link, const RomId& rom);

/// The memory commands of a logger family: reading whole pages with their CRC, and writing through the scratchpad.
struct MemoryCommands {
    std::uint8_t readWithCrc; ///< A5h on the DS1921, 69h on the DS1923
    std::uint8_t copy;        ///< 55h on the DS1921, 99h on the DS1923
    bool sendsPassword;       ///< the DS1923 takes eight password bytes after the address of a read and a copy
    std::array<std::uint8_t, 8> password{};
};
constexpr std::size_t pageSize = 32;

/// The scratchpad commands that the DS1921 and DS1923 share.
constexpr std::uint8_t writeScratchpad = 0x0F;
constexpr std::uint8_t readScratchpad = 0xAA;
/// The scratchpad's ending offset and status byte, which the copy repeats as its authorisation.
constexpr std::uint8_t scratchpadEndOffset = 0x1F; ///< the page offset of the last byte written
constexpr std::uint8_t scratchpadPartial = 0x20;   ///< the last byte was not written whole: no copy
constexpr std::uint8_t scratchpadCopied = 0x80;    ///< the copy into memory was made
/// What a device sends once its copy is made, in the phase that the master happens to read: alternating bits.
constexpr std::uint8_t copyConfirmation = 0xAA;
constexpr std::uint8_t copyConfirmationShifted = 0x55;
/// How long a device takes to copy its scratchpad into memory.
constexpr std::chrono::milliseconds copyTime{2};

/// `length` bytes from `address`, page by page, each page's CRC checked. Throws `OneWireError`.
std::vector<std::uint8_t> readMemory(OneWireLink& link, const RomId& rom, const MemoryCommands& commands,
                                     std::uint16_t address, std::size_t length);
/// Writes the bytes, which lie within one page, through the scratchpad: written, read back and compared, copied, and
/// the copy's confirmation read. Throws `OneWireError` when the device refused any of it.
void writeMemory(OneWireLink& link, const RomId& rom, const MemoryCommands& commands, std::uint16_t address,
                 std::span<const std::uint8_t> data);

/// Binary-coded decimal of 0 to 99, and back.
constexpr std::uint8_t toBcd(int value)
{
    return std::uint8_t((value / 10) << 4 | value % 10);
}
constexpr int fromBcd(std::uint8_t value)
{
    return (value >> 4) * 10 + (value & 0x0F);
}

/// A date and time of the loggers' clocks, which keep the computer's wall-clock time.
struct ClockTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
/// The clock registers' layout: seconds, minutes, hours (24-hour), [day of week,] date, month with the century bit 7,
/// year; the year is 1900 + the two digits, plus 100 with the century bit.
ClockTime readClock(std::span<const std::uint8_t> registers, bool hasWeekday);
std::vector<std::uint8_t> writeClock(const ClockTime& time, bool hasWeekday);
/// Local wall-clock time of seconds since 1970, and back; a time that is no date gives 0.
ClockTime localTime(std::int64_t seconds);
std::int64_t secondsOf(const ClockTime& time);

} // namespace IButton
