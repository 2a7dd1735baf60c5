#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

/// The 1-Wire bus as the iButton reader and writer use it: adapters by port name, searches by family, and the mission
/// operations of the two logger families. `DS2490Bus` reaches USB adapters; `SimulatedBus` answers as adapters with
/// loggers on them would.
namespace IButton {

/// A device's ROM id as the search returns it: byte 0 the family code, bytes 1 to 6 the serial number, byte 7 the CRC.
using RomId = std::array<std::uint8_t, 8>;

constexpr std::uint8_t thermochronFamily = 0x21; ///< DS1921
constexpr std::uint8_t hygrochronFamily = 0x41;  ///< DS1923
constexpr int maximumDevices = 20;               ///< of one family on one adapter
constexpr int adapterCount = 16;                 ///< "DS2490-0" to "DS2490-15"

/// 16 upper-case hexadecimal digits, byte 7 first: a DS1921's ends in "21", a DS1923's in "41".
std::string serialText(const RomId& rom);
/// The CRC-8 of the first seven bytes, as byte 7 holds it.
std::uint8_t romCrc(const RomId& rom);
std::string portName(int adapter);

/// What a DS1921's mission status holds.
struct DS1921Status {
    RomId rom{};
    std::uint8_t sampleRate = 0;  ///< minutes
    std::uint16_t startDelay = 0; ///< minutes
    bool rollOver = false;
    std::int64_t missionStart = 0;        ///< seconds since 1970; 0 before the mission started
    std::int64_t computerTime = 0;        ///< the computer's clock at the download, seconds since 1970
    std::array<std::uint8_t, 2> alarms{}; ///< the thresholds, kept when a mission is written
};

/// A DS1921's log: at most 2048 samples.
struct DS1921Log {
    std::vector<float> temperatures; ///< °C
    std::int64_t firstSample = 0;    ///< seconds since 1970
    std::int64_t interval = 0;       ///< seconds
};

/// The state record of one DS1921: zero-filled before use.
struct DS1921State {
    DS1921Status status;
    DS1921Log log;
};

/// What the configuration read of a DS1923 gives; the reader passes it on, and turns off only the humidity calibration.
struct DS1923Config {
    bool useHumidityCalibration = true;
    bool missionRunning = false;
    std::vector<std::uint8_t> registers; ///< as the device holds them
};

/// A DS1923's mission log: at most 8192 samples of each quantity.
struct DS1923Log {
    int totalSamples = 0;
    int interval = 0; ///< seconds
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    std::vector<double> temperatures; ///< °C
    std::vector<double> humidities;   ///< %
    bool humidityCalibrated = false;  ///< whether the device's humidity correction was applied
};

/// The mission settings handed to a DS1923: thirteen integers and four thresholds.
struct DS1923MissionSettings {
    std::int32_t sampleInterval = 0; ///< seconds
    std::int32_t startDelay = 0;     ///< minutes
    std::int32_t rollOver = 0;
    std::int32_t setClock = 1;
    std::int32_t logTemperature = 0;
    std::int32_t logHumidity = 0;
    std::int32_t humidityHighResolution = 0;
    std::int32_t highTemperatureAlarm = 0;
    std::int32_t lowTemperatureAlarm = 0;
    std::int32_t highHumidityAlarm = 0;
    std::int32_t lowHumidityAlarm = 0;
    std::int32_t startUponTemperatureAlarm = 0;
    std::int32_t temperatureHighResolution = 0;
    float highTemperatureThreshold = 0, lowTemperatureThreshold = 0;
    float highHumidityThreshold = 0, lowHumidityThreshold = 0;
};

/// One step of a DS1921 script.
struct ScriptStep {
    int code;
    std::string description;
};
/// Step codes of the scripts.
enum ScriptCode { clearMemoryCommand = 5, scriptFinished = 10, writeClearMemoryBit = 15, setupClearMemory = 16 };

class OneWireBus {
public:
    virtual ~OneWireBus() = default;

    /// A port number of 0 or more; negative when no adapter of that name could be opened.
    virtual int acquire(const std::string& port) = 0;
    virtual void release(int port) = 0;
    /// The ROM ids of one family in search order, at most `maximum`; negative when the search failed (`lastError`).
    virtual int findDevices(int port, std::vector<RomId>& found, std::uint8_t family, int maximum) = 0;
    /// Why the last operation failed, when it can say.
    virtual std::string lastError() const { return {}; }

    /// Selects the logger, reads all its pages and interprets status and log into the record.
    virtual bool downloadDS1921(int port, const RomId& rom, DS1921State& state, std::ostream& progress) = 0;
    /// Clears the memory and writes clock, control and sample rate, which starts the mission: 1 on success.
    virtual int missionDS1921(int port, const RomId& rom, const DS1921State& state, std::ostream& progress) = 0;
    virtual void selectDevice(int port, const RomId& rom) = 0;
    virtual bool runScript(int port, DS1921State& state, const std::vector<ScriptStep>& script,
                           std::ostream& progress) = 0;

    virtual bool readDS1923Config(int port, const RomId& rom, DS1923Config& config) = 0;
    virtual bool readDS1923Log(int port, const RomId& rom, const DS1923Config& config, DS1923Log& log) = 0;
    /// Fails, among other reasons, while a mission still runs.
    virtual bool startDS1923Mission(int port, const RomId& rom, const DS1923MissionSettings& settings,
                                    DS1923Config& config) = 0;
    virtual bool stopDS1923Mission(int port, const RomId& rom) = 0;
    virtual bool clearDS1923Memory(int port, const RomId& rom) = 0;
    virtual bool stopDS1923Clock(int port, const RomId& rom) = 0;
};

/// The bus of the process: the USB adapters, unless another was set.
OneWireBus& oneWireBus();
/// Null returns to the USB adapters.
void setOneWireBus(std::unique_ptr<OneWireBus> bus);

/// Second, minute, hour, day, month and year of seconds since 1970, in UTC.
struct CalendarTime {
    int second, minute, hour, day, month, year;
};
CalendarTime secondsToDate(std::int64_t seconds);

} // namespace IButton
