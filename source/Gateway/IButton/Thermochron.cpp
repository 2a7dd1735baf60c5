#include "Gateway/IButton/Loggers.h"

#include <algorithm>
#include <fmt/format.h>

namespace IButton::DS1921 {

const MemoryCommands commands{0xA5, 0x55, false, {}};

namespace {

std::uint32_t counter(std::span<const std::uint8_t> bytes)
{
    return std::uint32_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16);
}

std::uint8_t at(const std::array<std::uint8_t, 32>& page, std::uint16_t address)
{
    return page[address - registers];
}

std::array<std::uint8_t, 32> readRegisters(OneWireLink& link, const RomId& rom)
{
    const std::vector<std::uint8_t> read = readMemory(link, rom, commands, registers, pageSize);
    std::array<std::uint8_t, 32> page{};
    std::copy(read.begin(), read.end(), page.begin());
    return page;
}

void writeByte(OneWireLink& link, const RomId& rom, std::uint16_t address, std::uint8_t value)
{
    writeMemory(link, rom, commands, address, std::span(&value, 1));
}

/// Ends a running mission by writing its bit 0, allows the clear, sends it with the line powered for the clear's
/// time, and checks that the memory reports itself cleared.
void clearLogger(OneWireLink& link, const RomId& rom, const std::array<std::uint8_t, 32>& downloaded)
{
    if (at(downloaded, status) & missionInProgress)
        writeByte(link, rom, status, std::uint8_t(at(downloaded, status) & ~missionInProgress));
    writeByte(link, rom, control, std::uint8_t(at(downloaded, control) | enableClear));
    if (!selectDevice(link, rom))
        throw OneWireError("no device answered the reset");
    link.writeBytePowered(clearMemory, std::chrono::milliseconds(16));
    if (!(at(readRegisters(link, rom), status) & memoryCleared))
        throw OneWireError("the logger did not clear its memory");
}

} // namespace

void download(OneWireLink& link, const RomId& rom, DS1921State& state, std::int64_t now)
{
    state.registers = readRegisters(link, rom);
    const auto& page = state.registers;
    DS1921Status& status = state.status;
    status.rom = rom;
    status.sampleRate = at(page, sampleRate);
    status.startDelay = std::uint16_t(at(page, startDelay) | at(page, startDelay + 1) << 8);
    status.rollOver = at(page, control) & rollOverBit;
    status.alarms = {at(page, lowAlarm), at(page, highAlarm)};
    status.computerTime = now;

    const std::uint32_t samples = counter(std::span(page).subspan(missionSamples - registers, 3));
    // The stamp holds minute, hour, date, month and year: the clock's layout from the minutes on.
    std::array<std::uint8_t, 6> stamp{0};
    std::copy_n(page.begin() + (missionStamp - registers), 5, stamp.begin() + 1);
    status.missionStart = samples == 0 ? 0 : secondsOf(readClock(stamp, false));

    // Without roll-over the log stops when full; with it the newest overwrite the oldest, which then begin at the
    // sample count modulo the log's size.
    const std::int64_t interval = std::int64_t(status.sampleRate) * 60;
    const bool wrapped = samples > logSize && status.rollOver;
    const std::size_t kept = std::min<std::size_t>(samples, logSize);
    const std::vector<std::uint8_t> codes = readMemory(link, rom, commands, log, wrapped ? logSize : kept);
    const std::size_t oldest = wrapped ? samples % logSize : 0;
    state.log.temperatures.clear();
    for (std::size_t k = 0; k < kept; ++k)
        state.log.temperatures.push_back(float(temperature(codes[(oldest + k) % logSize])));
    state.log.interval = interval;
    state.log.firstSample = status.missionStart + (wrapped ? std::int64_t(samples - logSize) * interval : 0);
}

void startMission(OneWireLink& link, const RomId& rom, const DS1921State& state, std::int64_t now)
{
    clearLogger(link, rom, state.registers);

    // Clock, time alarm and thresholds, control (oscillator on, missions allowed, roll-over, the alarm searches as
    // they were) and delay, with the rate 0; then the rate alone, which starts the mission.
    std::array<std::uint8_t, 0x14> page{};
    std::copy_n(state.registers.begin(), page.size(), page.begin());
    const std::vector<std::uint8_t> time = writeClock(localTime(now), true);
    std::copy(time.begin(), time.end(), page.begin());
    page[lowAlarm - registers] = state.status.alarms[0];
    page[highAlarm - registers] = state.status.alarms[1];
    page[sampleRate - registers] = 0;
    page[control - registers] =
        std::uint8_t((at(state.registers, control) & 0x07) | (state.status.rollOver ? rollOverBit : 0));
    page[startDelay - registers] = std::uint8_t(state.status.startDelay & 0xFF);
    page[startDelay + 1 - registers] = std::uint8_t(state.status.startDelay >> 8);
    writeMemory(link, rom, commands, registers, page);
    if (state.status.sampleRate == 0)
        throw OneWireError("a sample rate of 0 starts no mission");
    writeByte(link, rom, sampleRate, state.status.sampleRate);
    if (!(at(readRegisters(link, rom), status) & missionInProgress))
        throw OneWireError("the logger did not start its mission");
}

void runScript(OneWireLink& link, const RomId& rom, const DS1921State& state, const std::vector<ScriptStep>& script)
{
    // The clear is prepared, written and then sent; a script is taken as a whole, so that no step runs before the
    // one it needs.
    bool prepared = false, written = false;
    for (const ScriptStep& step : script)
        switch (step.code) {
        case setupClearMemory: prepared = true; break;
        case writeClearMemoryBit:
            if (!prepared)
                throw OneWireError("the clear bit was written before it was prepared");
            written = true;
            break;
        case clearMemoryCommand:
            if (!written)
                throw OneWireError("the memory was cleared before its bit was written");
            clearLogger(link, rom, state.registers);
            break;
        case scriptFinished: return;
        default: throw OneWireError(fmt::format("the script step {} is not known", step.code));
        }
    throw OneWireError("the script has no end");
}

} // namespace IButton::DS1921
