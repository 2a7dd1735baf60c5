#include "Gateway/IButton/SimulatedBus.h"

#include "Gateway/IButton/Loggers.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace IButton {

namespace {

constexpr std::uint8_t skipRom = 0xCC;

/// The loggers' clocks count wall-clock time: the registers are read and written as if in UTC.
std::int64_t clockSeconds(std::span<const std::uint8_t> registers, bool hasWeekday)
{
    const ClockTime time = readClock(registers, hasWeekday);
    if (time.month < 1 || time.month > 12 || time.day < 1)
        return 0;
    std::tm parts{};
    parts.tm_year = time.year - 1900;
    parts.tm_mon = time.month - 1;
    parts.tm_mday = time.day;
    parts.tm_hour = time.hour;
    parts.tm_min = time.minute;
    parts.tm_sec = time.second;
    return std::int64_t(timegm(&parts));
}

std::vector<std::uint8_t> clockRegisters(std::int64_t seconds, bool hasWeekday)
{
    const std::time_t time = std::time_t(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    return writeClock(
        {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec}, hasWeekday);
}

/// The true seconds since 1970 of a wall-clock reading, for the environment functions.
std::int64_t trueSeconds(std::int64_t wallClock)
{
    const std::time_t time = std::time_t(wallClock);
    std::tm parts{};
    gmtime_r(&time, &parts);
    return secondsOf(
        {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec});
}

} // namespace

// ---- the memory commands that both families share -------------------------------------------------------------

SimulatedLogger::SimulatedLogger(std::uint8_t family, std::uint64_t serial, std::size_t memorySize,
                                 MemoryCommands commands)
    : rom(SimulatedBus::rom(family, serial)), memory(memorySize, 0), family_(commands)
{
}

void SimulatedLogger::reset()
{
    phase_ = Phase::Idle;
    out_.clear();
    in_.clear();
    reading_ = false;
    afterward_ = 0xFF;
}

void SimulatedLogger::select()
{
    reset();
    phase_ = Phase::Command;
}

std::uint8_t SimulatedLogger::transmit()
{
    if (phase_ != Phase::Send)
        return 0xFF;
    if (out_.empty() && reading_)
        queuePage();
    return out_.empty() ? afterward_ : out_.front();
}

void SimulatedLogger::received(std::uint8_t line)
{
    switch (phase_) {
    case Phase::Idle: return;
    case Phase::Command:
        commands.push_back(line);
        started(line);
        return;
    case Phase::Collect:
        if (command_ == writeScratchpad) {
            // The target address, then data into the scratchpad from the target's offset to its end.
            if (in_.size() >= 2) {
                const std::size_t offset = (target_ % pageSize) + (in_.size() - 2);
                if (offset < pageSize) {
                    scratchpad_[offset] = line;
                    endAndStatus_ = std::uint8_t(offset);
                }
            }
            in_.push_back(line);
            if (in_.size() == 2) {
                target_ = std::uint16_t(in_[0] | in_[1] << 8);
                endAndStatus_ = scratchpadPartial; // until a byte arrives
            }
            return;
        }
        in_.push_back(line);
        if (in_.size() == expected_)
            collected();
        return;
    case Phase::Send:
        if (!out_.empty())
            out_.pop_front();
        return;
    }
}

void SimulatedLogger::started(std::uint8_t command)
{
    command_ = command;
    in_.clear();
    if (command == writeScratchpad) {
        phase_ = Phase::Collect;
        expected_ = SIZE_MAX;
        return;
    }
    if (command == readScratchpad) {
        phase_ = Phase::Send;
        const std::uint8_t end = endAndStatus_ & scratchpadEndOffset;
        std::vector<std::uint8_t> sent{command, std::uint8_t(target_ & 0xFF), std::uint8_t(target_ >> 8),
                                       endAndStatus_};
        for (std::size_t i = target_ % pageSize; i <= end; ++i)
            sent.push_back(scratchpad_[i]);
        const std::uint16_t crc = std::uint16_t(~crc16(sent));
        out_.assign(sent.begin() + 1, sent.end());
        out_.push_back(std::uint8_t(crc & 0xFF));
        out_.push_back(std::uint8_t(crc >> 8));
        return;
    }
    const std::size_t password = family_.sendsPassword ? 8 : 0;
    if (command == family_.readWithCrc || command == family_.copy) {
        phase_ = Phase::Collect;
        expected_ = (command == family_.copy ? 3 : 2) + password;
        return;
    }
    const int count = arguments(command);
    if (count < 0) {
        phase_ = Phase::Idle; // an unknown command: the device waits for the next reset
        return;
    }
    phase_ = Phase::Collect;
    expected_ = std::size_t(count);
    if (count == 0)
        collected();
}

void SimulatedLogger::collected()
{
    phase_ = Phase::Send;
    if (command_ == family_.readWithCrc) {
        const std::span<const std::uint8_t> password = std::span(in_).subspan(2);
        if (family_.sendsPassword && !passwordAccepted(password, false))
            return; // silent: the master reads 1s
        readAddress_ = std::uint32_t(in_[0] | in_[1] << 8);
        readCrc_ = crc16(std::vector<std::uint8_t>{command_, in_[0], in_[1]});
        reading_ = true;
        return;
    }
    if (command_ == family_.copy) {
        const std::uint16_t target = std::uint16_t(in_[0] | in_[1] << 8);
        const bool authorised = target == target_ && in_[2] == endAndStatus_ && !(endAndStatus_ & scratchpadPartial);
        const bool opened = !family_.sendsPassword || passwordAccepted(std::span(in_).subspan(3), true);
        bool allowed = authorised && opened;
        const std::size_t first = target_ % pageSize, last = endAndStatus_ & scratchpadEndOffset;
        for (std::size_t i = first; allowed && i <= last; ++i)
            allowed = writable(std::uint16_t(target_ - first + i));
        if (!allowed)
            return;
        for (std::size_t i = first; i <= last; ++i)
            write(std::uint16_t(target_ - first + i), scratchpad_[i]);
        endAndStatus_ |= scratchpadCopied;
        afterward_ = copyConfirmation;
        return;
    }
    run(command_, in_);
}

void SimulatedLogger::queuePage()
{
    // To the page's end, then the inverted CRC of what was sent since the last one.
    const std::uint32_t end = (readAddress_ / pageSize + 1) * pageSize;
    std::vector<std::uint8_t> page;
    for (std::uint32_t address = readAddress_; address < end; ++address)
        page.push_back(address < memory.size() ? memory[address] : 0xFF);
    std::uint16_t crc = std::uint16_t(~crc16(page, readCrc_));
    if (noisyFrom && readAddress_ >= *noisyFrom)
        crc ^= 0x0100;
    out_.assign(page.begin(), page.end());
    out_.push_back(std::uint8_t(crc & 0xFF));
    out_.push_back(std::uint8_t(crc >> 8));
    readAddress_ = end;
    readCrc_ = 0;
}

bool SimulatedLogger::passwordAccepted(std::span<const std::uint8_t>, bool) const
{
    return true;
}

void SimulatedLogger::setCounter(std::uint16_t address, std::uint32_t value)
{
    memory[address] = std::uint8_t(value & 0xFF);
    memory[address + 1] = std::uint8_t(value >> 8 & 0xFF);
    memory[address + 2] = std::uint8_t(value >> 16 & 0xFF);
}

std::uint32_t SimulatedLogger::counter(std::uint16_t address) const
{
    return std::uint32_t(memory[address] | memory[address + 1] << 8 | memory[address + 2] << 16);
}

// ---- DS1921 --------------------------------------------------------------------------------------------------

SimulatedDS1921::SimulatedDS1921(std::uint64_t serial)
    : SimulatedLogger(thermochronFamily, serial, 0x1800, DS1921::commands)
{
}

bool SimulatedDS1921::missionRunning() const
{
    return memory[DS1921::status] & DS1921::missionInProgress;
}

int SimulatedDS1921::arguments(std::uint8_t command) const
{
    return command == DS1921::clearMemory ? 0 : -1;
}

void SimulatedDS1921::run(std::uint8_t command, const std::vector<std::uint8_t>&)
{
    using namespace DS1921;
    if (command != clearMemory || !(memory[control] & enableClear) || missionRunning())
        return;
    // The mission's stamp and count, the alarm flags and stamps and the histogram; the log is left, now unused.
    std::fill(memory.begin() + missionStamp, memory.begin() + missionSamples + 3, 0);
    std::fill(memory.begin() + 0x220, memory.begin() + 0x280, 0);
    std::fill(memory.begin() + 0x800, memory.begin() + 0x880, 0);
    memory[status] = std::uint8_t((memory[status] & ~0x07) | memoryCleared);
    memory[control] &= std::uint8_t(~enableClear);
}

bool SimulatedDS1921::writable(std::uint16_t address) const
{
    if (refusesWrites)
        return false;
    if (address < DS1921::registers)
        return true;
    if (address < DS1921::status)
        return !missionRunning();
    return address == DS1921::status;
}

void SimulatedDS1921::write(std::uint16_t address, std::uint8_t value)
{
    using namespace DS1921;
    if (address == status) {
        // Only the mission bit may be written, and only to 0: it ends the mission.
        if (!(value & missionInProgress)) {
            memory[status] &= std::uint8_t(~missionInProgress);
            waiting_ = false;
        }
        return;
    }
    if (address == temperatureReadout)
        return; // read only
    memory[address] = value;
    if (address == sampleRate && value != 0 && (memory[status] & memoryCleared) &&
        !(memory[control] & (missionOff | oscillatorOff)) && !missionRunning()) {
        memory[status] = std::uint8_t((memory[status] | missionInProgress) & ~memoryCleared);
        waiting_ = true;
        const std::int64_t now = clockSeconds(std::span(memory).subspan(clock, 7), true);
        firstSample_ = (now + 59) / 60 * 60 + std::int64_t(memory[startDelay] | memory[startDelay + 1] << 8) * 60;
        delayed();
    }
}

void SimulatedDS1921::tick()
{
    using namespace DS1921;
    if (memory[control] & oscillatorOff)
        return;
    const std::int64_t now = clockSeconds(std::span(memory).subspan(clock, 7), true) + 1;
    const std::vector<std::uint8_t> registers = clockRegisters(now, true);
    std::copy(registers.begin(), registers.end(), memory.begin() + clock);
    if (!missionRunning())
        return;
    if (waiting_)
        delayed();
    else if (--untilSample_ <= 0)
        sample();
}

void SimulatedDS1921::delayed()
{
    // The first sample comes the delay's minutes after the first whole minute of the mission; meanwhile the counter
    // holds the minutes left from the next whole minute.
    using namespace DS1921;
    const std::int64_t now = clockSeconds(std::span(memory).subspan(clock, 7), true);
    const std::int64_t nextMinute = (now + 59) / 60 * 60;
    if (now < firstSample_) {
        const auto left = unsigned((firstSample_ - nextMinute) / 60);
        memory[startDelay] = std::uint8_t(left & 0xFF);
        memory[startDelay + 1] = std::uint8_t(left >> 8);
        return;
    }
    waiting_ = false;
    memory[startDelay] = memory[startDelay + 1] = 0;
    std::copy(memory.begin() + clock + 1, memory.begin() + clock + 3, memory.begin() + missionStamp);
    std::copy(memory.begin() + clock + 4, memory.begin() + clock + 7, memory.begin() + missionStamp + 2);
    sample();
}

void SimulatedDS1921::sample()
{
    using namespace DS1921;
    const std::int64_t now = clockSeconds(std::span(memory).subspan(clock, 7), true);
    untilSample_ = std::int64_t(memory[sampleRate]) * 60;
    const std::uint32_t taken = counter(missionSamples);
    const long code = std::clamp(std::lround((temperature(trueSeconds(now)) + 40.0) * 2.0), 0L, 255L);
    if (taken < logSize || (memory[control] & rollOverBit))
        memory[log + taken % logSize] = std::uint8_t(code);
    setCounter(missionSamples, taken + 1);
    setCounter(0x21D, counter(0x21D) + 1);
}

// ---- DS1923 --------------------------------------------------------------------------------------------------

SimulatedDS1923::SimulatedDS1923(std::uint64_t serial)
    : SimulatedLogger(hygrochronFamily, serial, 0x3000, DS1923::commands)
{
    memory[DS1923::configuration] = DS1923::hygrochron;
}

void SimulatedDS1923::protect()
{
    memory[0x227] = 0xAA;
    std::fill(memory.begin() + 0x228, memory.begin() + 0x238, 0x5A);
}

bool SimulatedDS1923::missionRunning() const
{
    return memory[DS1923::generalStatus] & DS1923::missionInProgress;
}

bool SimulatedDS1923::clockRunning() const
{
    return memory[DS1923::clockControl] & DS1923::oscillatorOn;
}

int SimulatedDS1923::arguments(std::uint8_t command) const
{
    using namespace DS1923;
    // The password, then a release byte.
    return command == clearMemory || command == startMissionCommand || command == stopMissionCommand ? 9 : -1;
}

bool SimulatedDS1923::writable(std::uint16_t address) const
{
    if (address < DS1923::registers)
        return true;
    const bool settings = (address <= 0x20B) || (address >= 0x210 && address <= 0x213) ||
                          (address >= 0x216 && address <= 0x218) || (address >= 0x227 && address <= 0x237);
    return settings && !missionRunning();
}

bool SimulatedDS1923::passwordAccepted(std::span<const std::uint8_t> password, bool full) const
{
    if (memory[0x227] != 0xAA)
        return true;
    const auto matches = [&](std::uint16_t at) {
        return std::equal(password.begin(), password.end(), memory.begin() + at);
    };
    return matches(0x230) || (!full && matches(0x228));
}

void SimulatedDS1923::run(std::uint8_t command, const std::vector<std::uint8_t>& bytes)
{
    using namespace DS1923;
    if (!passwordAccepted(std::span(bytes).first(8), true))
        return;
    std::uint8_t& general = memory[generalStatus];
    if (command == clearMemory && !missionRunning()) {
        std::fill(memory.begin() + 0x20C, memory.begin() + 0x210, 0);
        memory[0x214] = 0;
        std::fill(memory.begin() + missionStamp, memory.begin() + missionSamples + 3, 0);
        general |= memoryCleared;
    }
    const unsigned rate = memory[sampleRate] | (memory[sampleRate + 1] & 0x3F) << 8;
    if (command == startMissionCommand && !missionRunning() && (general & memoryCleared) && clockRunning() &&
        rate != 0 && (memory[missionControl] & (logTemperature | logHumidity))) {
        general = std::uint8_t((general | missionInProgress) & ~memoryCleared);
        waiting_ = true;
        untilSample_ = std::int64_t(counter(startDelay)) * 60;
    }
    if (command == stopMissionCommand)
        general &= std::uint8_t(~missionInProgress);
}

void SimulatedDS1923::tick()
{
    using namespace DS1923;
    if (!clockRunning())
        return;
    const std::int64_t now = clockSeconds(std::span(memory).subspan(clock, 6), false) + 1;
    const std::vector<std::uint8_t> registers = clockRegisters(now, false);
    std::copy(registers.begin(), registers.end(), memory.begin() + clock);
    if (!missionRunning())
        return;
    const std::uint8_t mission = memory[missionControl];
    const unsigned rate = memory[sampleRate] | (memory[sampleRate + 1] & 0x3F) << 8;
    if (waiting_) {
        if (untilSample_ % 60 == 0)
            setCounter(startDelay, std::uint32_t(untilSample_ / 60));
        if (untilSample_-- > 0)
            return;
        waiting_ = false;
        std::copy(registers.begin(), registers.end(), memory.begin() + missionStamp);
        untilSample_ = 0;
    }
    if (--untilSample_ > 0)
        return;
    untilSample_ = (memory[clockControl] & highSpeed) ? rate : std::int64_t(rate) * 60;

    const bool temperatures = mission & logTemperature, humidities = mission & logHumidity;
    const std::size_t temperatureBytes = (mission & temperatureWords) ? 2 : 1;
    const std::size_t humidityBytes = (mission & humidityWords) ? 2 : 1;
    const std::size_t space = temperatures && humidities ? logSize / 2 : logSize;
    std::size_t capacity = logSize;
    if (temperatures)
        capacity = std::min(capacity, space / temperatureBytes);
    if (humidities)
        capacity = std::min(capacity, space / humidityBytes);
    const std::uint32_t taken = counter(missionSamples);
    const bool stored = taken < capacity || (mission & rollOverBit);
    const std::size_t slot = taken % capacity;

    const double celsius = temperature(trueSeconds(now));
    // 11 bits of temperature: sixteenths of a degree above -41 °C, in the top bits of a word.
    const auto temperatureWord = std::uint16_t(std::clamp(std::lround((celsius + 41.0) * 16.0), 0L, 2047L) << 5);
    // The sensor's reading before its temperature correction, as 12 bits of 5.02 V.
    const double sensed = humidity(trueSeconds(now)) * (1.0546 - 0.00216 * celsius);
    const auto humidityWord =
        std::uint16_t(std::clamp(std::lround((sensed * 0.0307 + 0.958) / 5.02 * 4096.0), 0L, 4095L) << 4);
    const auto put = [&](std::uint16_t from, std::size_t bytes, std::uint16_t word) {
        if (bytes == 2) {
            memory[from + slot * 2] = std::uint8_t(word >> 8);
            memory[from + slot * 2 + 1] = std::uint8_t(word & 0xFF);
        } else
            memory[from + slot] = std::uint8_t(std::min(255L, std::lround(word / 256.0)));
    };
    if (stored && temperatures)
        put(log, temperatureBytes, temperatureWord);
    if (stored && humidities)
        put(std::uint16_t(temperatures ? log + space : log), humidityBytes, humidityWord);
    setCounter(missionSamples, taken + 1);
    setCounter(0x223, counter(0x223) + 1);
}

// ---- the line and the bus --------------------------------------------------------------------------------------

namespace {

/// The devices of one simulated adapter on its line: the ROM commands are answered here, bit by bit, and the function
/// commands by the selected device, byte by byte.
class SimulatedLine : public OneWireLink {
public:
    SimulatedLine(SimulatedBus::Adapter& adapter, std::vector<std::string>& journal, std::set<int>& open, int number)
        : adapter_(adapter), journal_(journal), open_(open), number_(number)
    {
    }
    ~SimulatedLine() override
    {
        open_.erase(number_);
        journal_.push_back("release " + std::to_string(number_));
    }

    bool reset() override
    {
        devices_.clear();
        for (SimulatedDS1921& device : adapter_.thermochrons)
            devices_.push_back(&device);
        for (SimulatedDS1923& device : adapter_.hygrochrons)
            devices_.push_back(&device);
        for (SimulatedLogger* device : devices_)
            device->reset();
        taking_ = devices_;
        state_ = State::RomCommand;
        bit_ = 0;
        byte_ = 0;
        selected_ = nullptr;
        return !devices_.empty();
    }

    bool touchBit(bool bit) override
    {
        switch (state_) {
        case State::Nothing: return bit;
        case State::RomCommand:
            byte_ |= std::uint8_t(bit << bit_);
            if (++bit_ == 8)
                romCommand();
            return bit;
        case State::Search: {
            // Each bit: the devices left send it, then its complement; the master's choice drops the others.
            const std::size_t index = bit_ / 3;
            const int slot = int(bit_ % 3);
            const auto has = [&](SimulatedLogger* device) { return bool(device->rom[index / 8] >> (index % 8) & 1); };
            bool line = bit;
            if (slot == 0)
                for (SimulatedLogger* device : taking_)
                    line = line && has(device);
            else if (slot == 1)
                for (SimulatedLogger* device : taking_)
                    line = line && !has(device);
            else
                std::erase_if(taking_, [&](SimulatedLogger* device) { return has(device) != bit; });
            if (++bit_ == 64 * 3)
                chosen();
            return line;
        }
        case State::Match: {
            const std::size_t index = bit_;
            std::erase_if(taking_, [&](SimulatedLogger* device) {
                return bool(device->rom[index / 8] >> (index % 8) & 1) != bit;
            });
            if (++bit_ == 64)
                chosen();
            return bit;
        }
        case State::Function: {
            if (bit_ == 0)
                sending_ = selected_->transmit();
            const bool line = bit && (sending_ >> bit_ & 1);
            byte_ |= std::uint8_t(line << bit_);
            if (++bit_ == 8) {
                selected_->received(byte_);
                bit_ = 0;
                byte_ = 0;
            }
            return line;
        }
        }
        return bit;
    }

    void writeBytePowered(std::uint8_t byte, std::chrono::milliseconds hold) override
    {
        touchByte(byte);
        if (auto* thermochron = dynamic_cast<SimulatedDS1921*>(selected_))
            thermochron->pulledUp.push_back(hold);
    }

    void pause(std::chrono::milliseconds) override {}

private:
    enum class State { Nothing, RomCommand, Search, Match, Function };

    void romCommand()
    {
        const std::uint8_t command = byte_;
        bit_ = 0;
        byte_ = 0;
        if (command == searchRom)
            state_ = State::Search;
        else if (command == matchRom)
            state_ = State::Match;
        else if (command == skipRom && devices_.size() == 1)
            chosen();
        else
            state_ = State::Nothing;
    }

    void chosen()
    {
        bit_ = 0;
        byte_ = 0;
        if (taking_.size() != 1) {
            state_ = State::Nothing;
            return;
        }
        selected_ = taking_.front();
        selected_->select();
        state_ = State::Function;
    }

    SimulatedBus::Adapter& adapter_;
    std::vector<std::string>& journal_;
    std::set<int>& open_;
    int number_;
    std::vector<SimulatedLogger*> devices_, taking_;
    SimulatedLogger* selected_ = nullptr;
    State state_ = State::Nothing;
    std::size_t bit_ = 0;
    std::uint8_t byte_ = 0, sending_ = 0xFF;
};

class SimulatedAdapters : public OneWireAdapters {
public:
    std::unique_ptr<OneWireLink> open(int number, std::string& error) override
    {
        const auto found = adapters.find(number);
        if (found == adapters.end() || open_.contains(number)) {
            error = "no adapter " + portName(number);
            return nullptr;
        }
        open_.insert(number);
        journal.push_back("acquire " + portName(number));
        return std::make_unique<SimulatedLine>(found->second, journal, open_, number);
    }

    std::map<int, SimulatedBus::Adapter> adapters;
    std::vector<std::string> journal;
    std::set<int> open_;
};

SimulatedAdapters& simulated(OneWireAdapters& adapters)
{
    return static_cast<SimulatedAdapters&>(adapters);
}

} // namespace

SimulatedBus::SimulatedBus()
    : OneWireBus(std::make_unique<SimulatedAdapters>()), adapters(simulated(OneWireBus::adapters()).adapters),
      journal(simulated(OneWireBus::adapters()).journal), clock(std::int64_t(std::time(nullptr)))
{
    setClock([this] { return clock; });
}

RomId SimulatedBus::rom(std::uint8_t family, std::uint64_t serial)
{
    RomId id{};
    id[0] = family;
    for (std::size_t i = 1; i < 7; ++i)
        id[i] = std::uint8_t(serial >> (8 * (i - 1)));
    id[7] = romCrc(id);
    return id;
}

int SimulatedBus::openAdapters() const
{
    return int(simulated(const_cast<SimulatedBus*>(this)->OneWireBus::adapters()).open_.size());
}

std::unique_ptr<OneWireLink> SimulatedBus::line(int number)
{
    std::string error;
    return OneWireBus::adapters().open(number, error);
}

void SimulatedBus::advance(std::int64_t seconds)
{
    for (std::int64_t s = 0; s < seconds; ++s) {
        ++clock;
        for (auto& [number, adapter] : adapters) {
            for (SimulatedDS1921& logger : adapter.thermochrons)
                logger.tick();
            for (SimulatedDS1923& logger : adapter.hygrochrons)
                logger.tick();
        }
    }
}

} // namespace IButton
