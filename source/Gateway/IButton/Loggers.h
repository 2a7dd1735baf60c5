#pragma once

#include "Gateway/IButton/OneWire.h"

/// The memory maps of the two logger families and their missions, as transactions on a line. Every function throws
/// `OneWireError` when the device does not do what it was asked; the kit (`OneWireBus`) turns that into its results.
namespace IButton {

/// DS1921G Thermochron: 0.5 °C from -40 °C, 2048 one-byte samples, one register page.
namespace DS1921 {
constexpr std::uint16_t registers = 0x200; ///< the register page: clock, alarms, rate, control, delay, status, counters
constexpr std::uint16_t clock = 0x200;     ///< seconds, minutes, hours, day of week, date, month, year
constexpr std::uint16_t lowAlarm = 0x20B;  ///< temperature thresholds, in sample codes
constexpr std::uint16_t highAlarm = 0x20C;
constexpr std::uint16_t sampleRate = 0x20D; ///< minutes; a value other than 0 starts a mission on cleared memory
constexpr std::uint16_t control = 0x20E;
constexpr std::uint16_t startDelay = 0x210; ///< minutes, 16 bits, low byte first
constexpr std::uint16_t status = 0x214;
constexpr std::uint16_t missionStamp = 0x215;   ///< minute, hour, date, month, year of the first sample
constexpr std::uint16_t missionSamples = 0x21A; ///< 24 bits, low byte first
constexpr std::uint16_t log = 0x1000;
constexpr std::size_t logSize = 2048;

constexpr std::uint8_t oscillatorOff = 0x80;     ///< control: 1 stops the clock
constexpr std::uint8_t enableClear = 0x40;       ///< control: allows the next Clear Memory
constexpr std::uint8_t missionOff = 0x10;        ///< control: 1 forbids a mission to start
constexpr std::uint8_t rollOverBit = 0x08;       ///< control
constexpr std::uint8_t memoryCleared = 0x40;     ///< status
constexpr std::uint8_t missionInProgress = 0x20; ///< status; written 0, it ends the mission

constexpr std::uint8_t clearMemory = 0x3C;
extern const MemoryCommands commands;

/// °C of a sample code: code / 2 - 40.
constexpr double temperature(std::uint8_t code)
{
    return code / 2.0 - 40.0;
}

/// Reads the register page and the log into the record; `now` is the computer's clock.
void download(OneWireLink& link, const RomId& rom, DS1921State& state, std::int64_t now);
/// Stops a running mission, clears the memory, writes clock, alarms, control and delay, then the sample rate, which
/// starts the mission; throws unless the logger then has a mission in progress.
void startMission(OneWireLink& link, const RomId& rom, const DS1921State& state, std::int64_t now);
/// Runs the steps of a script on the device; throws at the first step that fails.
void runScript(OneWireLink& link, const RomId& rom, const DS1921State& state, const std::vector<ScriptStep>& script);
} // namespace DS1921

/// DS1923 Hygrochron: 8 or 16 bits a sample of temperature and humidity in 8 KB of log, password-capable.
namespace DS1923 {
constexpr std::uint16_t registers = 0x200; ///< pages 16 to 19: registers, counters, passwords, calibration
constexpr std::size_t registerLength = 128;
constexpr std::uint16_t clock = 0x200;      ///< seconds, minutes, hours, date, month, year
constexpr std::uint16_t sampleRate = 0x206; ///< 14 bits, low byte first: seconds with the high-speed bit, else minutes
constexpr std::uint16_t temperatureLowAlarm = 0x208;
constexpr std::uint16_t alarmEnables = 0x210; ///< temperature, then humidity: bit 0 low, bit 1 high
constexpr std::uint16_t clockControl = 0x212; ///< bit 0 oscillator on, bit 1 high-speed sampling
constexpr std::uint16_t missionControl = 0x213;
constexpr std::uint16_t generalStatus = 0x215;
constexpr std::uint16_t startDelay = 0x216;   ///< minutes, 24 bits
constexpr std::uint16_t missionStamp = 0x219; ///< seconds, minutes, hours, date, month, year of the first sample
constexpr std::uint16_t missionSamples = 0x220;
constexpr std::uint16_t configuration = 0x226; ///< which member of the family: 20h for the DS1923
constexpr std::uint16_t log = 0x1000;
constexpr std::size_t logSize = 8192;

constexpr std::uint8_t oscillatorOn = 0x01, highSpeed = 0x02;
constexpr std::uint8_t logTemperature = 0x01, logHumidity = 0x02, temperatureWords = 0x04, humidityWords = 0x08,
                       rollOverBit = 0x10, startUponAlarm = 0x20;
constexpr std::uint8_t missionInProgress = 0x02, memoryCleared = 0x08;
constexpr std::uint8_t hygrochron = 0x20;

constexpr std::uint8_t clearMemory = 0x96, startMissionCommand = 0xCC, stopMissionCommand = 0x33;
/// The loggers' passwords are not enabled; the commands that take one are sent this.
extern const MemoryCommands commands;

/// °C of a sample: the high byte / 2 - 41, plus the low byte / 512 in 16-bit samples.
constexpr double temperature(std::uint8_t high, std::uint8_t low)
{
    return high / 2.0 - 41.0 + low / 512.0;
}
/// % relative humidity of a 12-bit reading (the high byte and the low byte's upper four bits), corrected for the
/// sensor's temperature when it is known, within 0 to 100.
double humidity(std::uint16_t reading, std::optional<double> temperature);

void readConfig(OneWireLink& link, const RomId& rom, DS1923Config& config);
/// The log of the mission that `config` describes.
void readLog(OneWireLink& link, const RomId& rom, const DS1923Config& config, DS1923Log& log);
/// Clears the memory, writes clock, rate, thresholds, enables and delay, and starts the mission.
void startMission(OneWireLink& link, const RomId& rom, const DS1923MissionSettings& settings, DS1923Config& config,
                  std::int64_t now);
void stopMission(OneWireLink& link, const RomId& rom);
void clear(OneWireLink& link, const RomId& rom);
void stopClock(OneWireLink& link, const RomId& rom);
} // namespace DS1923

} // namespace IButton
