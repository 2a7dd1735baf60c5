#pragma once

// Memory images of loggers that ran a mission, written byte by byte from the data sheets' maps and encodings, so that
// the kit's decoding is judged by bytes that it did not write.

#include "Gateway/IButton/SimulatedBus.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace LoggerImages {

inline std::uint8_t bcd(int value)
{
    return std::uint8_t((value / 10) << 4 | value % 10);
}

inline void put24(std::vector<std::uint8_t>& memory, std::size_t address, std::uint32_t value)
{
    memory[address] = std::uint8_t(value);
    memory[address + 1] = std::uint8_t(value >> 8);
    memory[address + 2] = std::uint8_t(value >> 16);
}

/// DS1921G: a sample code is (°C + 40) × 2.
inline std::uint8_t thermochronCode(double celsius)
{
    return std::uint8_t(std::lround((celsius + 40.0) * 2.0));
}

struct Stamp {
    int year, month, day, hour, minute, second = 0;
};

/// A DS1921 on a mission since `start` (wall clock), `rate` minutes a sample, `count` samples taken, the codes from
/// 1000h on.
inline void thermochronMission(IButton::SimulatedDS1921& logger, Stamp start, int rate,
                               const std::vector<std::uint8_t>& codes, std::uint32_t count, bool rollOver = false)
{
    std::vector<std::uint8_t>& m = logger.memory;
    m[0x20D] = std::uint8_t(rate);
    m[0x20E] = rollOver ? 0x08 : 0x00; // oscillator on, missions allowed
    m[0x214] = 0x20;                   // mission in progress
    m[0x215] = bcd(start.minute);
    m[0x216] = bcd(start.hour);
    m[0x217] = bcd(start.day);
    m[0x218] = std::uint8_t(bcd(start.month) | (start.year >= 2000 ? 0x80 : 0));
    m[0x219] = bcd(start.year % 100);
    put24(m, 0x21A, count);
    for (std::size_t i = 0; i < codes.size(); ++i)
        m[0x1000 + i] = codes[i];
}

/// DS1923 mission control: log temperature 01h, humidity 02h, 16-bit temperature 04h, 16-bit humidity 08h,
/// roll-over 10h.
/// A DS1923 on a mission since `start`, a sample every `minutes`; the bytes of each log as stored, temperatures from
/// 1000h, humidities after them (from 2000h when both are logged).
inline void hygrochronMission(IButton::SimulatedDS1923& logger, Stamp start, int minutes, std::uint8_t control,
                              const std::vector<std::uint8_t>& temperatures,
                              const std::vector<std::uint8_t>& humidities, std::uint32_t count)
{
    std::vector<std::uint8_t>& m = logger.memory;
    m[0x206] = std::uint8_t(minutes);
    m[0x207] = 0;
    m[0x212] = 0x01; // oscillator on, rate in minutes
    m[0x213] = control;
    m[0x215] = 0x02; // mission in progress
    const std::vector<std::uint8_t> stamp{
        bcd(start.second),    bcd(start.minute), bcd(start.hour), bcd(start.day), std::uint8_t(bcd(start.month) | 0x80),
        bcd(start.year % 100)};
    std::copy(stamp.begin(), stamp.end(), m.begin() + 0x219);
    put24(m, 0x220, count);
    std::copy(temperatures.begin(), temperatures.end(), m.begin() + 0x1000);
    const std::size_t humidityAt = (control & 0x03) == 0x03 ? 0x2000 : 0x1000;
    std::copy(humidities.begin(), humidities.end(), m.begin() + std::ptrdiff_t(humidityAt));
}

/// DS1923 temperature of a sample's high and low bytes: high / 2 - 41 + low / 512.
inline double hygrochronTemperature(std::uint8_t high, std::uint8_t low)
{
    return high / 2.0 - 41.0 + low / 512.0;
}

/// DS1923 humidity of a 12-bit reading, corrected for the temperature: ((reading / 4096 × 5.02) - 0.958) / 0.0307,
/// divided by (1.0546 - 0.00216 T).
inline double hygrochronHumidity(unsigned reading, double celsius)
{
    return ((reading / 4096.0 * 5.02) - 0.958) / 0.0307 / (1.0546 - 0.00216 * celsius);
}

} // namespace LoggerImages
