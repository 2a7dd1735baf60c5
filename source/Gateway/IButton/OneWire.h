#pragma once

#include "Gateway/IButton/OneWireLink.h"

#include <functional>
#include <iosfwd>
#include <map>

/// The 1-Wire kit as the iButton reader and writer use it: adapters by port name, searches by family, and the mission
/// operations of the two logger families, built on the adapters' lines (`OneWireLink`). The USB adapters are
/// `DS2490Adapters`; `SimulatedBus` puts loggers in memory on simulated lines.
namespace IButton {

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
    std::array<std::uint8_t, 32> registers{}; ///< the register page as downloaded, 0200h to 021Fh
};

/// What the configuration read of a DS1923 gives; the reader passes it on, and turns off only the humidity calibration.
struct DS1923Config {
    bool useHumidityCalibration = true;
    bool missionRunning = false;
    std::vector<std::uint8_t> registers; ///< 0200h to 027Fh as the device holds them
};

/// A DS1923's mission log: at most 8192 samples of each quantity. After a roll-over the start is the time of the
/// oldest sample kept, and the total the samples kept.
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

/// The kit's operations, on the adapters' lines. Failures return false (or a result other than 1) and leave the
/// reason in `lastError`; nothing throws.
class OneWireBus {
public:
    explicit OneWireBus(std::unique_ptr<OneWireAdapters> adapters);
    virtual ~OneWireBus();

    /// A port number of 0 or more; negative when no adapter of that name could be opened.
    virtual int acquire(const std::string& port);
    virtual void release(int port);
    /// The ROM ids of one family in search order, at most `maximum`; negative when the search failed.
    virtual int findDevices(int port, std::vector<RomId>& found, std::uint8_t family, int maximum);
    /// Why the last operation failed.
    std::string lastError() const { return error_; }

    /// Selects the logger, reads its register page and log and interprets status and log into the record.
    virtual bool downloadDS1921(int port, const RomId& rom, DS1921State& state, std::ostream& progress);
    /// Clears the memory and writes clock, control and sample rate, which starts the mission: 1 on success.
    virtual int missionDS1921(int port, const RomId& rom, const DS1921State& state, std::ostream& progress);
    virtual void selectDevice(int port, const RomId& rom);
    /// Runs the script on the device last selected.
    virtual bool runScript(int port, DS1921State& state, const std::vector<ScriptStep>& script, std::ostream& progress);

    virtual bool readDS1923Config(int port, const RomId& rom, DS1923Config& config);
    virtual bool readDS1923Log(int port, const RomId& rom, const DS1923Config& config, DS1923Log& log);
    /// Fails, among other reasons, while a mission still runs.
    virtual bool startDS1923Mission(int port, const RomId& rom, const DS1923MissionSettings& settings,
                                    DS1923Config& config);
    /// True when no mission runs afterwards.
    virtual bool stopDS1923Mission(int port, const RomId& rom);
    /// True when the logger reports its memory cleared.
    virtual bool clearDS1923Memory(int port, const RomId& rom);
    virtual bool stopDS1923Clock(int port, const RomId& rom);

    /// The computer's clock in seconds since 1970, which the loggers' clocks are set from.
    void setClock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }
    std::int64_t now() const { return clock_(); }

protected:
    OneWireAdapters& adapters() { return *adapters_; }

private:
    /// Runs one transaction on the port's line: false with the reason kept when it threw.
    bool attempt(int port, const std::function<void(OneWireLink&)>& transaction);

    std::unique_ptr<OneWireAdapters> adapters_;
    std::map<int, std::unique_ptr<OneWireLink>> open_;
    std::map<int, RomId> selected_;
    std::function<std::int64_t()> clock_;
    std::string error_;
};

/// The bus of the process: the USB adapters, unless another was set.
OneWireBus& oneWireBus();
/// Null returns to the USB adapters.
void setOneWireBus(std::unique_ptr<OneWireBus> bus);

/// Second, minute, hour, day, month and year of seconds since 1970, in local time: the loggers keep wall-clock time.
struct CalendarTime {
    int second, minute, hour, day, month, year;
};
CalendarTime secondsToDate(std::int64_t seconds);

} // namespace IButton
