#include "Gateway/IButton/Loggers.h"

#include <algorithm>
#include <fmt/format.h>

#include <cmath>

namespace IButton::DS1923 {

const MemoryCommands commands{0x69, 0x99, true, {}};

namespace {

std::uint8_t reg(const DS1923Config& config, std::uint16_t address)
{
    return config.registers.at(address - registers);
}

std::uint32_t counter(const DS1923Config& config, std::uint16_t address)
{
    return std::uint32_t(reg(config, address) | reg(config, address + 1) << 8 | reg(config, address + 2) << 16);
}

/// Sends a command that takes the password and a release byte, which the device acts on.
void passwordCommand(OneWireLink& link, const RomId& rom, std::uint8_t command)
{
    if (!selectDevice(link, rom))
        throw OneWireError("no device answered the reset");
    std::vector<std::uint8_t> bytes{command};
    bytes.insert(bytes.end(), commands.password.begin(), commands.password.end());
    bytes.push_back(0xFF);
    link.touchBlock(bytes);
    link.pause(std::chrono::milliseconds(2)); // the clear and the mission changes take under a millisecond
    link.reset();
}

std::uint8_t status(OneWireLink& link, const RomId& rom)
{
    return readMemory(link, rom, commands, generalStatus, 1).at(0);
}

std::uint8_t temperatureCode(float celsius)
{
    return std::uint8_t(std::clamp(std::lround((double(celsius) + 41.0) * 2.0), 0L, 255L));
}

/// The high byte of the reading that a relative humidity gives (before any temperature correction).
std::uint8_t humidityCode(float percent)
{
    const double reading = (double(percent) * 0.0307 + 0.958) / 5.02 * 4096.0;
    return std::uint8_t(std::clamp(std::lround(reading / 16.0), 0L, 255L));
}

} // namespace

double humidity(std::uint16_t reading, std::optional<double> temperature)
{
    double percent = (reading / 4096.0 * 5.02 - 0.958) / 0.0307;
    if (temperature)
        percent /= 1.0546 - 0.00216 * *temperature;
    return std::clamp(percent, 0.0, 100.0);
}

void readConfig(OneWireLink& link, const RomId& rom, DS1923Config& config)
{
    config.registers = readMemory(link, rom, commands, registers, registerLength);
    if (reg(config, configuration) != hygrochron)
        throw OneWireError(
            fmt::format("the logger is no DS1923 (its configuration byte is {:02X}h)", reg(config, configuration)));
    config.missionRunning = reg(config, generalStatus) & missionInProgress;
}

void readLog(OneWireLink& link, const RomId& rom, const DS1923Config& config, DS1923Log& log)
{
    if (config.registers.size() != registerLength)
        throw OneWireError("the configuration was not read");
    if (config.useHumidityCalibration)
        throw OneWireError("the device's humidity calibration is not applied by this kit");
    const std::uint8_t mission = reg(config, missionControl);
    const bool temperatures = mission & logTemperature, humidities = mission & logHumidity;
    const std::size_t temperatureBytes = (mission & temperatureWords) ? 2 : 1;
    const std::size_t humidityBytes = (mission & humidityWords) ? 2 : 1;
    const unsigned rate = reg(config, sampleRate) | (reg(config, sampleRate + 1) & 0x3F) << 8;
    const std::int64_t interval = (reg(config, clockControl) & highSpeed) ? rate : std::int64_t(rate) * 60;

    // Both quantities share the log in halves, else one takes all of it; the log is as long as its shorter one.
    const std::size_t space = temperatures && humidities ? logSize / 2 : logSize;
    std::size_t capacity = logSize;
    if (temperatures)
        capacity = std::min(capacity, space / temperatureBytes);
    if (humidities)
        capacity = std::min(capacity, space / humidityBytes);
    const std::uint32_t samples = counter(config, missionSamples);
    const bool wrapped = samples > capacity && (mission & rollOverBit);
    const std::size_t kept = std::min<std::size_t>(samples, capacity);
    const std::size_t oldest = wrapped ? samples % capacity : 0;
    const std::size_t stored = wrapped ? capacity : kept;

    std::vector<std::uint8_t> stamp(6);
    for (std::size_t i = 0; i < 6; ++i)
        stamp[i] = reg(config, std::uint16_t(missionStamp + i));
    ClockTime start = readClock(stamp, false);
    if (samples > 0 && wrapped)
        start = localTime(secondsOf(start) + std::int64_t(samples - capacity) * interval);

    log = {};
    log.totalSamples = int(kept);
    log.interval = int(interval);
    log.year = samples ? start.year : 0;
    log.month = samples ? start.month : 0;
    log.day = samples ? start.day : 0;
    log.hour = samples ? start.hour : 0;
    log.minute = samples ? start.minute : 0;
    log.second = samples ? start.second : 0;
    log.humidityCalibrated = false;
    if (kept == 0)
        return;
    // A 16-bit sample is its high byte, then its low byte.
    const auto read = [&](std::uint16_t from, std::size_t bytes) {
        const std::vector<std::uint8_t> memory = readMemory(link, rom, commands, from, stored * bytes);
        std::vector<std::uint16_t> words;
        for (std::size_t k = 0; k < kept; ++k) {
            const std::size_t at = (oldest + k) % capacity * bytes;
            words.push_back(std::uint16_t(memory[at] << 8 | (bytes == 2 ? memory[at + 1] : 0)));
        }
        return words;
    };
    if (temperatures)
        for (const std::uint16_t word : read(DS1923::log, temperatureBytes))
            log.temperatures.push_back(temperature(std::uint8_t(word >> 8), std::uint8_t(word & 0xE0)));
    if (humidities) {
        const std::uint16_t from = temperatures ? std::uint16_t(DS1923::log + space) : DS1923::log;
        const std::vector<std::uint16_t> words = read(from, humidityBytes);
        for (std::size_t k = 0; k < words.size(); ++k) {
            const std::optional<double> celsius =
                k < log.temperatures.size() ? std::optional(log.temperatures[k]) : std::nullopt;
            log.humidities.push_back(humidity(std::uint16_t(words[k] >> 4), celsius));
        }
    }
}

void startMission(OneWireLink& link, const RomId& rom, const DS1923MissionSettings& settings, DS1923Config& config,
                  std::int64_t now)
{
    readConfig(link, rom, config);
    if (config.missionRunning)
        throw OneWireError("a mission is in progress");
    if (settings.sampleInterval <= 0)
        throw OneWireError("a sample interval of 0 starts no mission");
    if (settings.startDelay < 0 || settings.startDelay > 0xFFFFFF)
        throw OneWireError("the start delay does not fit the logger");
    // Minutes where the interval is whole minutes, else seconds with the high-speed bit: at most 16383 of either.
    const bool inSeconds = settings.sampleInterval % 60 != 0;
    const int rate = inSeconds ? settings.sampleInterval : settings.sampleInterval / 60;
    if (rate > 0x3FFF)
        throw OneWireError("the sample interval does not fit the logger");

    passwordCommand(link, rom, clearMemory);
    if (!(status(link, rom) & memoryCleared))
        throw OneWireError("the logger did not clear its memory");

    // Clock, rate and thresholds; then the alarm enables, the clock control and the mission control; then the delay.
    std::vector<std::uint8_t> first;
    if (settings.setClock)
        first = writeClock(localTime(now), false);
    else
        first.assign(config.registers.begin(), config.registers.begin() + 6);
    first.push_back(std::uint8_t(rate & 0xFF));
    first.push_back(std::uint8_t(rate >> 8));
    first.push_back(temperatureCode(settings.lowTemperatureThreshold));
    first.push_back(temperatureCode(settings.highTemperatureThreshold));
    first.push_back(humidityCode(settings.lowHumidityThreshold));
    first.push_back(humidityCode(settings.highHumidityThreshold));
    writeMemory(link, rom, commands, clock, first);

    const std::uint8_t mission =
        std::uint8_t((settings.logTemperature ? logTemperature : 0) | (settings.logHumidity ? logHumidity : 0) |
                     (settings.temperatureHighResolution ? temperatureWords : 0) |
                     (settings.humidityHighResolution ? humidityWords : 0) | (settings.rollOver ? rollOverBit : 0) |
                     (settings.startUponTemperatureAlarm ? startUponAlarm : 0));
    const std::vector<std::uint8_t> second{
        std::uint8_t((settings.lowTemperatureAlarm ? 1 : 0) | (settings.highTemperatureAlarm ? 2 : 0)),
        std::uint8_t((settings.lowHumidityAlarm ? 1 : 0) | (settings.highHumidityAlarm ? 2 : 0)),
        std::uint8_t(oscillatorOn | (inSeconds ? highSpeed : 0)), mission};
    writeMemory(link, rom, commands, alarmEnables, second);

    const auto delay = std::uint32_t(settings.startDelay);
    const std::vector<std::uint8_t> third{std::uint8_t(delay & 0xFF), std::uint8_t(delay >> 8 & 0xFF),
                                          std::uint8_t(delay >> 16)};
    writeMemory(link, rom, commands, startDelay, third);

    passwordCommand(link, rom, startMissionCommand);
    readConfig(link, rom, config);
    if (!config.missionRunning)
        throw OneWireError("the logger did not start its mission");
}

void stopMission(OneWireLink& link, const RomId& rom)
{
    passwordCommand(link, rom, stopMissionCommand);
    if (status(link, rom) & missionInProgress)
        throw OneWireError("the logger did not stop its mission");
}

void clear(OneWireLink& link, const RomId& rom)
{
    passwordCommand(link, rom, clearMemory);
    if (!(status(link, rom) & memoryCleared))
        throw OneWireError("the logger did not clear its memory");
}

void stopClock(OneWireLink& link, const RomId& rom)
{
    const std::uint8_t control = readMemory(link, rom, commands, clockControl, 1).at(0);
    if (control & oscillatorOn) {
        const std::uint8_t stopped = std::uint8_t(control & ~oscillatorOn);
        writeMemory(link, rom, commands, clockControl, std::span(&stopped, 1));
    }
}

} // namespace IButton::DS1923
