#pragma once

#include "Gateway/IButton/OneWire.h"

#include <map>

namespace IButton {

/// Adapters with DS1921 and DS1923 loggers on their buses, in memory, answering as the devices would: a running DS1923
/// mission refuses a new one and a memory clear, a DS1921 mission clears the log. Failures of single operations can be
/// set per logger. It also keeps a journal of the adapters opened and closed.
class SimulatedBus : public OneWireBus {
public:
    struct Thermochron {
        RomId rom{};
        DS1921State state;
        bool downloadFails = false;
        bool missionFails = false;
        bool scriptFails = false;
        std::vector<int> lastScript; ///< the step codes of the last script run
    };
    struct Hygrochron {
        RomId rom{};
        DS1923Log log;
        bool configFails = false;
        bool logFails = false;
        bool clearFails = false;
        bool missionRunning = false;
        bool clockRunning = true;
        DS1923MissionSettings lastSettings;
        std::vector<std::string> operations; ///< "stop", "clear", "stop clock", "start", in order
    };
    struct Adapter {
        std::vector<Thermochron> thermochrons;
        std::vector<Hygrochron> hygrochrons;
    };

    /// A ROM id of the family and serial number, with its CRC.
    static RomId rom(std::uint8_t family, std::uint64_t serial);

    std::map<int, Adapter> adapters;  ///< by adapter number, 0 to 15
    std::vector<std::string> journal; ///< "acquire DS2490-0", "release 0"
    int openAdapters() const { return int(open_.size()); }

    int acquire(const std::string& port) override;
    void release(int port) override;
    int findDevices(int port, std::vector<RomId>& found, std::uint8_t family, int maximum) override;

    bool downloadDS1921(int port, const RomId& rom, DS1921State& state, std::ostream& progress) override;
    int missionDS1921(int port, const RomId& rom, const DS1921State& state, std::ostream& progress) override;
    void selectDevice(int port, const RomId& rom) override;
    bool runScript(int port, DS1921State& state, const std::vector<ScriptStep>& script,
                   std::ostream& progress) override;
    bool readDS1923Config(int port, const RomId& rom, DS1923Config& config) override;
    bool readDS1923Log(int port, const RomId& rom, const DS1923Config& config, DS1923Log& log) override;
    bool startDS1923Mission(int port, const RomId& rom, const DS1923MissionSettings& settings,
                            DS1923Config& config) override;
    bool stopDS1923Mission(int port, const RomId& rom) override;
    bool clearDS1923Memory(int port, const RomId& rom) override;
    bool stopDS1923Clock(int port, const RomId& rom) override;

private:
    Thermochron* thermochron(int port, const RomId& rom);
    Hygrochron* hygrochron(int port, const RomId& rom);

    std::map<int, bool> open_;
    std::map<int, RomId> selected_;
};

} // namespace IButton
