#include "Gateway/IButton/OneWireLink.h"

#include <algorithm>
#include <fmt/format.h>

#include <ctime>

namespace IButton {

std::uint8_t OneWireLink::touchByte(std::uint8_t byte)
{
    std::uint8_t read = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (touchBit((byte >> bit) & 1))
            read |= std::uint8_t(1 << bit);
    return read;
}

void OneWireLink::touchBlock(std::span<std::uint8_t> bytes)
{
    for (std::uint8_t& byte : bytes)
        byte = touchByte(byte);
}

std::uint8_t crc8(std::span<const std::uint8_t> bytes)
{
    std::uint8_t crc = 0;
    for (std::uint8_t byte : bytes)
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = (crc ^ byte) & 1;
            crc >>= 1;
            if (mix)
                crc ^= 0x8C;
            byte >>= 1;
        }
    return crc;
}

std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc)
{
    for (std::uint8_t byte : bytes)
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = (crc ^ byte) & 1;
            crc >>= 1;
            if (mix)
                crc ^= 0xA001;
            byte >>= 1;
        }
    return crc;
}

namespace {

/// The state that the discrepancy algorithm carries from one search to the next.
struct Search {
    RomId rom{};
    int lastDiscrepancy = 0;
    bool lastDevice = false;

    /// The next ROM id, or false when the search is over (no device, or the last one was found).
    bool next(OneWireLink& link)
    {
        if (lastDevice || !link.reset())
            return false;
        link.touchByte(searchRom);
        int lastZero = 0;
        for (int bit = 1; bit <= 64; ++bit) {
            const std::size_t byte = std::size_t(bit - 1) / 8;
            const std::uint8_t mask = std::uint8_t(1 << ((bit - 1) % 8));
            const bool idBit = link.touchBit(true);
            const bool complement = link.touchBit(true);
            if (idBit && complement)
                return false; // no device takes part any more
            bool direction;
            if (idBit != complement)
                direction = idBit; // every device left has this bit
            else {
                // A discrepancy: take the path of the last search before the last discrepancy, 1 at it, else 0.
                direction = bit < lastDiscrepancy ? (rom[byte] & mask) != 0 : bit == lastDiscrepancy;
                if (!direction)
                    lastZero = bit;
            }
            rom[byte] = direction ? std::uint8_t(rom[byte] | mask) : std::uint8_t(rom[byte] & ~mask);
            link.touchBit(direction);
        }
        lastDiscrepancy = lastZero;
        lastDevice = lastZero == 0;
        return true;
    }
};

} // namespace

std::vector<RomId> searchFamily(OneWireLink& link, std::uint8_t family, int maximum)
{
    // Started as if the last search had found the family code followed by zeros, with its last discrepancy beyond
    // the last bit: the first search then goes straight to the lowest id of the family, or to the next family.
    Search search;
    search.rom[0] = family;
    search.lastDiscrepancy = 64;
    std::vector<RomId> found;
    while (int(found.size()) < maximum && search.next(link)) {
        if (search.rom[0] != family)
            break;
        if (crc8(std::span(search.rom).first(7)) != search.rom[7])
            throw OneWireError("the search read a ROM id with a wrong CRC: the line is noisy");
        found.push_back(search.rom);
    }
    return found;
}

bool selectDevice(OneWireLink& link, const RomId& rom)
{
    if (!link.reset())
        return false;
    std::array<std::uint8_t, 9> command{matchRom};
    std::copy(rom.begin(), rom.end(), command.begin() + 1);
    link.touchBlock(command);
    return true;
}

namespace {

void select(OneWireLink& link, const RomId& rom)
{
    if (!selectDevice(link, rom))
        throw OneWireError("no device answered the reset");
}

} // namespace

std::vector<std::uint8_t> readMemory(OneWireLink& link, const RomId& rom, const MemoryCommands& commands,
                                     std::uint16_t address, std::size_t length)
{
    std::vector<std::uint8_t> memory;
    if (length == 0)
        return memory;
    select(link, rom);
    std::vector<std::uint8_t> head{commands.readWithCrc, std::uint8_t(address & 0xFF), std::uint8_t(address >> 8)};
    link.touchBlock(head);
    if (commands.sendsPassword) {
        std::array<std::uint8_t, 8> password = commands.password;
        link.touchBlock(password);
    }
    // The first CRC covers the command, the address and the data to the page's end; each later one its page alone.
    std::uint16_t crc = crc16(head);
    std::size_t inPage = pageSize - address % pageSize;
    while (memory.size() < length) {
        std::vector<std::uint8_t> page(inPage + 2, 0xFF);
        link.touchBlock(page);
        crc = crc16(std::span(page).first(inPage), crc);
        const std::uint16_t sent = std::uint16_t(page[inPage] | page[inPage + 1] << 8);
        if (std::uint16_t(~sent) != crc)
            throw OneWireError(fmt::format("the page at {:04X}h came with a wrong CRC",
                                           (address + memory.size()) / pageSize * pageSize));
        memory.insert(memory.end(), page.begin(), page.begin() + std::ptrdiff_t(inPage));
        crc = 0;
        inPage = pageSize;
    }
    memory.resize(length);
    return memory;
}

void writeMemory(OneWireLink& link, const RomId& rom, const MemoryCommands& commands, std::uint16_t address,
                 std::span<const std::uint8_t> data)
{
    const std::size_t offset = address % pageSize;
    if (data.empty() || offset + data.size() > pageSize)
        throw OneWireError("a write must lie within one page");
    select(link, rom);
    std::vector<std::uint8_t> write(3 + data.size());
    write[0] = writeScratchpad;
    write[1] = std::uint8_t(address & 0xFF);
    write[2] = std::uint8_t(address >> 8);
    std::copy(data.begin(), data.end(), write.begin() + 3);
    link.touchBlock(write);

    // Read back: the target address, the ending offset with its flags, and the data.
    select(link, rom);
    std::vector<std::uint8_t> back(4 + data.size(), 0xFF);
    back[0] = readScratchpad;
    link.touchBlock(back);
    const std::uint8_t endAndStatus = back[3];
    const std::size_t end = offset + data.size() - 1;
    const bool partial = endAndStatus & scratchpadPartial;
    if (back[1] != (address & 0xFF) || back[2] != (address >> 8) || (endAndStatus & scratchpadEndOffset) != end ||
        partial || !std::equal(data.begin(), data.end(), back.begin() + 4))
        throw OneWireError(fmt::format("the scratchpad did not hold what was written at {:04X}h", address));

    // Copy with the authorisation just read (and the password); the device confirms with alternating bits.
    select(link, rom);
    std::vector<std::uint8_t> copy(commands.sendsPassword ? 12 : 4);
    copy[0] = commands.copy;
    copy[1] = back[1];
    copy[2] = back[2];
    copy[3] = endAndStatus;
    if (commands.sendsPassword)
        std::copy(commands.password.begin(), commands.password.end(), copy.begin() + 4);
    link.touchBlock(copy);
    link.pause(copyTime);
    const std::uint8_t confirmation = link.touchByte(0xFF);
    if (confirmation != copyConfirmation && confirmation != copyConfirmationShifted)
        throw OneWireError(fmt::format("the device refused to write its memory at {:04X}h", address));
}

ClockTime readClock(std::span<const std::uint8_t> registers, bool hasWeekday)
{
    const std::size_t shift = hasWeekday ? 1 : 0;
    ClockTime time;
    time.second = fromBcd(registers[0] & 0x7F);
    time.minute = fromBcd(registers[1] & 0x7F);
    const std::uint8_t hours = registers[2];
    if (hours & 0x40) // 12-hour mode: bit 5 is PM
        time.hour = fromBcd(hours & 0x1F) % 12 + ((hours & 0x20) ? 12 : 0);
    else
        time.hour = fromBcd(hours & 0x3F);
    time.day = fromBcd(registers[3 + shift] & 0x3F);
    const std::uint8_t month = registers[4 + shift];
    time.month = fromBcd(month & 0x1F);
    time.year = 1900 + fromBcd(registers[5 + shift]) + ((month & 0x80) ? 100 : 0);
    return time;
}

std::vector<std::uint8_t> writeClock(const ClockTime& time, bool hasWeekday)
{
    std::array<std::uint8_t, 7> registers{toBcd(time.second), toBcd(time.minute), toBcd(time.hour)};
    std::size_t next = 3;
    if (hasWeekday) {
        std::tm parts{};
        parts.tm_year = time.year - 1900;
        parts.tm_mon = time.month - 1;
        parts.tm_mday = time.day;
        parts.tm_hour = 12;
        timegm(&parts); // fills the day of the week
        registers[next++] = std::uint8_t(parts.tm_wday + 1);
    }
    registers[next++] = toBcd(time.day);
    registers[next++] = std::uint8_t(toBcd(time.month) | (time.year >= 2000 ? 0x80 : 0));
    registers[next++] = toBcd(time.year % 100);
    return {registers.begin(), registers.begin() + std::ptrdiff_t(next)};
}

ClockTime localTime(std::int64_t seconds)
{
    const std::time_t time = std::time_t(seconds);
    std::tm parts{};
    localtime_r(&time, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

std::int64_t secondsOf(const ClockTime& time)
{
    if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31)
        return 0;
    std::tm parts{};
    parts.tm_year = time.year - 1900;
    parts.tm_mon = time.month - 1;
    parts.tm_mday = time.day;
    parts.tm_hour = time.hour;
    parts.tm_min = time.minute;
    parts.tm_sec = time.second;
    parts.tm_isdst = -1;
    return std::int64_t(std::mktime(&parts));
}

} // namespace IButton
