#include "Gateway/IButton/OneWire.h"

#include "Gateway/IButton/DS2490Bus.h"

#include <fmt/format.h>

#include <ctime>

namespace IButton {

std::string serialText(const RomId& rom)
{
    std::string text;
    for (int i = 7; i >= 0; --i)
        text += fmt::format("{:02X}", rom[std::size_t(i)]);
    return text;
}

std::uint8_t romCrc(const RomId& rom)
{
    // Dallas/Maxim CRC-8: x^8 + x^5 + x^4 + 1, bits taken low first.
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < 7; ++i) {
        std::uint8_t byte = rom[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = (crc ^ byte) & 1;
            crc >>= 1;
            if (mix)
                crc ^= 0x8C;
            byte >>= 1;
        }
    }
    return crc;
}

std::string portName(int adapter)
{
    return fmt::format("DS2490-{}", adapter);
}

namespace {

std::unique_ptr<OneWireBus>& installed()
{
    static std::unique_ptr<OneWireBus> bus;
    return bus;
}

} // namespace

OneWireBus& oneWireBus()
{
    if (!installed())
        installed() = std::make_unique<DS2490Bus>();
    return *installed();
}

void setOneWireBus(std::unique_ptr<OneWireBus> bus)
{
    installed() = std::move(bus);
}

CalendarTime secondsToDate(std::int64_t seconds)
{
    const std::time_t time = std::time_t(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    return {parts.tm_sec, parts.tm_min, parts.tm_hour, parts.tm_mday, parts.tm_mon + 1, parts.tm_year + 1900};
}

} // namespace IButton
