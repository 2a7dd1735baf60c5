#include "Gateway/IButton/OneWire.h"

#include "Gateway/IButton/DS2490.h"
#include "Gateway/IButton/Loggers.h"

#include <fmt/format.h>

#include <charconv>
#include <ctime>
#include <ostream>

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
    return crc8(std::span(rom).first(7));
}

std::string portName(int adapter)
{
    return fmt::format("DS2490-{}", adapter);
}

namespace {

/// n of "DS2490-n", or -1.
int adapterNumber(const std::string& port)
{
    constexpr std::string_view prefix = "DS2490-";
    if (port.compare(0, prefix.size(), prefix) != 0)
        return -1;
    int number = -1;
    const char* begin = port.data() + prefix.size();
    const char* end = port.data() + port.size();
    const auto [rest, error] = std::from_chars(begin, end, number);
    return error == std::errc() && rest == end && begin != end && number >= 0 ? number : -1;
}

} // namespace

OneWireBus::OneWireBus(std::unique_ptr<OneWireAdapters> adapters)
    : adapters_(std::move(adapters)), clock_([] { return std::int64_t(std::time(nullptr)); })
{
}

OneWireBus::~OneWireBus() = default;

int OneWireBus::acquire(const std::string& port)
{
    const int number = adapterNumber(port);
    if (number < 0) {
        error_ = "no such adapter: " + port;
        return -1;
    }
    if (open_.contains(number)) {
        error_ = port + " is open already";
        return -1;
    }
    std::unique_ptr<OneWireLink> link = adapters_->open(number, error_);
    if (!link)
        return -1;
    open_[number] = std::move(link);
    return number;
}

void OneWireBus::release(int port)
{
    open_.erase(port);
    selected_.erase(port);
}

bool OneWireBus::attempt(int port, const std::function<void(OneWireLink&)>& transaction)
{
    const auto found = open_.find(port);
    if (found == open_.end()) {
        error_ = fmt::format("{} is not open", portName(port));
        return false;
    }
    try {
        transaction(*found->second);
        return true;
    } catch (const OneWireError& error) {
        error_ = error.what();
        return false;
    }
}

int OneWireBus::findDevices(int port, std::vector<RomId>& found, std::uint8_t family, int maximum)
{
    found.clear();
    const bool searched = attempt(port, [&](OneWireLink& link) { found = searchFamily(link, family, maximum); });
    if (!searched)
        found.clear();
    return searched ? int(found.size()) : -1;
}

bool OneWireBus::downloadDS1921(int port, const RomId& rom, DS1921State& state, std::ostream& progress)
{
    const bool read = attempt(port, [&](OneWireLink& link) { DS1921::download(link, rom, state, now()); });
    if (read)
        progress << "Downloaded " << serialText(rom) << ": " << state.log.temperatures.size() << " samples\n";
    return read;
}

int OneWireBus::missionDS1921(int port, const RomId& rom, const DS1921State& state, std::ostream& progress)
{
    const bool started = attempt(port, [&](OneWireLink& link) { DS1921::startMission(link, rom, state, now()); });
    if (started)
        progress << "Mission written to " << serialText(rom) << "\n";
    return started ? 1 : 0;
}

void OneWireBus::selectDevice(int port, const RomId& rom)
{
    selected_[port] = rom;
}

bool OneWireBus::runScript(int port, DS1921State& state, const std::vector<ScriptStep>& script, std::ostream& progress)
{
    const auto selected = selected_.find(port);
    if (selected == selected_.end()) {
        error_ = "no device was selected for the script";
        return false;
    }
    const RomId rom = selected->second;
    return attempt(port, [&](OneWireLink& link) {
        DS1921::runScript(link, rom, state, script);
        for (const ScriptStep& step : script)
            progress << step.description << "\n";
    });
}

bool OneWireBus::readDS1923Config(int port, const RomId& rom, DS1923Config& config)
{
    return attempt(port, [&](OneWireLink& link) { DS1923::readConfig(link, rom, config); });
}

bool OneWireBus::readDS1923Log(int port, const RomId& rom, const DS1923Config& config, DS1923Log& log)
{
    return attempt(port, [&](OneWireLink& link) { DS1923::readLog(link, rom, config, log); });
}

bool OneWireBus::startDS1923Mission(int port, const RomId& rom, const DS1923MissionSettings& settings,
                                    DS1923Config& config)
{
    return attempt(port, [&](OneWireLink& link) { DS1923::startMission(link, rom, settings, config, now()); });
}

bool OneWireBus::stopDS1923Mission(int port, const RomId& rom)
{
    return attempt(port, [&](OneWireLink& link) { DS1923::stopMission(link, rom); });
}

bool OneWireBus::clearDS1923Memory(int port, const RomId& rom)
{
    return attempt(port, [&](OneWireLink& link) { DS1923::clear(link, rom); });
}

bool OneWireBus::stopDS1923Clock(int port, const RomId& rom)
{
    return attempt(port, [&](OneWireLink& link) { DS1923::stopClock(link, rom); });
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
        installed() = std::make_unique<OneWireBus>(std::make_unique<DS2490Adapters>());
    return *installed();
}

void setOneWireBus(std::unique_ptr<OneWireBus> bus)
{
    installed() = std::move(bus);
}

CalendarTime secondsToDate(std::int64_t seconds)
{
    const ClockTime time = localTime(seconds);
    return {time.second, time.minute, time.hour, time.day, time.month, time.year};
}

} // namespace IButton
