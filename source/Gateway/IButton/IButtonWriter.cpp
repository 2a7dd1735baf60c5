#include "Gateway/IButton/IButtonWriter.h"

#include "Gateway/IButton/LoggerWalk.h"

#include <iostream>

namespace IButton {

IButtonWriter::IButtonWriter(OneWireBus& bus) : bus_(bus), startTime_(QDateTime::currentDateTime()) {}

std::int64_t IButtonWriter::startDelayMinutes() const
{
    const std::int64_t seconds = QDateTime::currentDateTime().secsTo(startTime_);
    return seconds > 0 ? seconds / 60 : 0;
}

DS1923MissionSettings IButtonWriter::hygrochronSettings() const
{
    DS1923MissionSettings settings;
    settings.sampleInterval = std::int32_t(sampleRate_) * 60;
    settings.startDelay = std::int32_t(startDelayMinutes());
    settings.rollOver = 0;
    settings.setClock = 1;
    settings.logTemperature = recordTemperature_ ? 1 : 0;
    settings.logHumidity = recordHumidity_ ? 1 : 0;
    settings.humidityHighResolution = highResolution_ ? 1 : 0;
    settings.temperatureHighResolution = highResolution_ ? 1 : 0;
    return settings;
}

std::vector<ScriptStep> IButtonWriter::clearScript()
{
    return {{setupClearMemory, "Setup clear memory"},
            {writeClearMemoryBit, "Write clear memory bit"},
            {clearMemoryCommand, "Clear the memory"},
            {scriptFinished, "Finished"}};
}

bool IButtonWriter::startMissions()
{
    errorText_.clear();
    if (startDelayMinutes() > longestStartDelay) {
        errorText_ = "\nThe start lies more than 65535 minutes (about 45 days) ahead, which a DS1921 cannot wait: "
                     "choose an earlier start.";
        return false;
    }
    int started = 0;
    walkLoggers(
        bus_, errorText_,
        [&](int port, const RomId& rom) {
            DS1921State state{};
            state.status.rom = rom;
            const std::string serial = serialText(rom);
            if (!bus_.downloadDS1921(port, rom, state, std::cout)) {
                errorText_ += "\nError downloading device: " + serial;
                return;
            }
            state.status.startDelay = std::uint16_t(startDelayMinutes());
            state.status.sampleRate = std::uint8_t(sampleRate_ & 0xFF);
            state.status.rollOver = false;
            if (bus_.missionDS1921(port, rom, state, std::cout) != 1)
                errorText_ += "\nError writing Mission to device: " + serial;
            else
                ++started;
        },
        [&](int port, const RomId& rom) {
            DS1923Config config;
            if (!bus_.startDS1923Mission(port, rom, hygrochronSettings(), config))
                errorText_ += "\nError starting mission: " + serialText(rom);
            else
                ++started;
        });
    return started > 0;
}

bool IButtonWriter::clearLoggers()
{
    errorText_.clear();
    int cleared = 0;
    walkLoggers(
        bus_, errorText_,
        [&](int port, const RomId& rom) {
            DS1921State state{};
            state.status.rom = rom;
            const std::string serial = serialText(rom);
            if (!bus_.downloadDS1921(port, rom, state, std::cout)) {
                errorText_ += "\nError downloading device: " + serial;
                return;
            }
            bus_.selectDevice(port, rom);
            if (!bus_.runScript(port, state, clearScript(), std::cout))
                errorText_ += "\nError clearing device: " + serial;
            else
                ++cleared;
        },
        [&](int port, const RomId& rom) {
            bus_.stopDS1923Mission(port, rom);
            // Only a memory that was cleared counts; a logger that refused keeps its samples.
            const bool clear = bus_.clearDS1923Memory(port, rom);
            bus_.stopDS1923Clock(port, rom);
            if (clear)
                ++cleared;
            else
                errorText_ += "\nError clearing device: " + serialText(rom);
        });
    return cleared > 0;
}

} // namespace IButton
