#include "Gateway/IButton/SimulatedBus.h"

#include <ctime>
#include <ostream>

namespace IButton {

RomId SimulatedBus::rom(std::uint8_t family, std::uint64_t serial)
{
    RomId id{};
    id[0] = family;
    for (std::size_t i = 1; i < 7; ++i)
        id[i] = std::uint8_t(serial >> (8 * (i - 1)));
    id[7] = romCrc(id);
    return id;
}

int SimulatedBus::acquire(const std::string& port)
{
    for (const auto& [number, adapter] : adapters)
        if (port == portName(number) && !open_.contains(number)) {
            open_[number] = true;
            journal.push_back("acquire " + port);
            return number;
        }
    return -1;
}

void SimulatedBus::release(int port)
{
    if (open_.erase(port))
        journal.push_back("release " + std::to_string(port));
}

int SimulatedBus::findDevices(int port, std::vector<RomId>& found, std::uint8_t family, int maximum)
{
    found.clear();
    if (!open_.contains(port))
        return -1;
    const Adapter& adapter = adapters.at(port);
    if (family == thermochronFamily)
        for (const Thermochron& logger : adapter.thermochrons)
            found.push_back(logger.rom);
    if (family == hygrochronFamily)
        for (const Hygrochron& logger : adapter.hygrochrons)
            found.push_back(logger.rom);
    if (int(found.size()) > maximum)
        found.resize(std::size_t(maximum));
    return int(found.size());
}

SimulatedBus::Thermochron* SimulatedBus::thermochron(int port, const RomId& rom)
{
    if (!open_.contains(port))
        return nullptr;
    for (Thermochron& logger : adapters.at(port).thermochrons)
        if (logger.rom == rom)
            return &logger;
    return nullptr;
}

SimulatedBus::Hygrochron* SimulatedBus::hygrochron(int port, const RomId& rom)
{
    if (!open_.contains(port))
        return nullptr;
    for (Hygrochron& logger : adapters.at(port).hygrochrons)
        if (logger.rom == rom)
            return &logger;
    return nullptr;
}

bool SimulatedBus::downloadDS1921(int port, const RomId& rom, DS1921State& state, std::ostream& progress)
{
    Thermochron* logger = thermochron(port, rom);
    if (!logger || logger->downloadFails)
        return false;
    progress << "Read " << serialText(rom) << "\n";
    state = logger->state;
    state.status.rom = rom;
    return true;
}

int SimulatedBus::missionDS1921(int port, const RomId& rom, const DS1921State& state, std::ostream&)
{
    Thermochron* logger = thermochron(port, rom);
    if (!logger || logger->missionFails)
        return 0;
    DS1921Status& status = logger->state.status;
    status.sampleRate = state.status.sampleRate;
    status.startDelay = state.status.startDelay;
    status.rollOver = state.status.rollOver;
    status.alarms = state.status.alarms;
    status.missionStart = state.status.startDelay == 0 ? std::int64_t(std::time(nullptr)) : 0;
    logger->state.log = {};
    return 1;
}

void SimulatedBus::selectDevice(int port, const RomId& rom)
{
    selected_[port] = rom;
}

bool SimulatedBus::runScript(int port, DS1921State&, const std::vector<ScriptStep>& script, std::ostream&)
{
    const auto selected = selected_.find(port);
    Thermochron* logger = selected == selected_.end() ? nullptr : thermochron(port, selected->second);
    if (!logger)
        return false;
    logger->lastScript.clear();
    for (const ScriptStep& step : script)
        logger->lastScript.push_back(step.code);
    if (logger->scriptFails)
        return false;
    if (logger->lastScript ==
        std::vector<int>{setupClearMemory, writeClearMemoryBit, clearMemoryCommand, scriptFinished})
        logger->state.log = {};
    return true;
}

bool SimulatedBus::readDS1923Config(int port, const RomId& rom, DS1923Config& config)
{
    Hygrochron* logger = hygrochron(port, rom);
    if (!logger || logger->configFails)
        return false;
    config = {};
    config.missionRunning = logger->missionRunning;
    config.registers.assign(64, 0);
    return true;
}

bool SimulatedBus::readDS1923Log(int port, const RomId& rom, const DS1923Config& config, DS1923Log& log)
{
    Hygrochron* logger = hygrochron(port, rom);
    if (!logger || logger->logFails)
        return false;
    log = logger->log;
    log.humidityCalibrated = config.useHumidityCalibration;
    return true;
}

bool SimulatedBus::startDS1923Mission(int port, const RomId& rom, const DS1923MissionSettings& settings,
                                      DS1923Config& config)
{
    Hygrochron* logger = hygrochron(port, rom);
    if (!logger)
        return false;
    logger->operations.push_back("start");
    if (logger->missionRunning)
        return false;
    logger->lastSettings = settings;
    logger->missionRunning = true;
    logger->clockRunning = true;
    logger->log = {};
    logger->log.interval = settings.sampleInterval;
    config.missionRunning = true;
    return true;
}

bool SimulatedBus::stopDS1923Mission(int port, const RomId& rom)
{
    Hygrochron* logger = hygrochron(port, rom);
    if (!logger)
        return false;
    logger->operations.push_back("stop");
    logger->missionRunning = false;
    return true;
}

bool SimulatedBus::clearDS1923Memory(int port, const RomId& rom)
{
    Hygrochron* logger = hygrochron(port, rom);
    if (!logger)
        return false;
    logger->operations.push_back("clear");
    if (logger->clearFails || logger->missionRunning)
        return false;
    logger->log = {};
    return true;
}

bool SimulatedBus::stopDS1923Clock(int port, const RomId& rom)
{
    Hygrochron* logger = hygrochron(port, rom);
    if (!logger)
        return false;
    logger->operations.push_back("stop clock");
    logger->clockRunning = false;
    return true;
}

} // namespace IButton
