#pragma once

#include "Gateway/IButton/OneWire.h"

#include <deque>
#include <functional>
#include <map>
#include <set>

namespace IButton {

/// A logger on a simulated line: a memory image that answers the function commands of its family byte by byte, as
/// the device would once selected: reads with their page CRCs, writes through the scratchpad with its authorisation,
/// and the mission commands. Its clock and mission run when the bus's time is advanced.
class SimulatedLogger {
public:
    SimulatedLogger(std::uint8_t family, std::uint64_t serial, std::size_t memorySize, MemoryCommands commands);
    virtual ~SimulatedLogger() = default;

    RomId rom{};
    std::vector<std::uint8_t> memory;
    std::vector<std::uint8_t> commands;     ///< the function commands received, in order
    std::optional<std::uint16_t> noisyFrom; ///< pages read from this address on come with a wrong CRC

    /// After a reset: deselected.
    void reset();
    /// Selected by a ROM command: the next byte is a function command.
    void select();
    /// What the device puts on the line in the next eight slots: FFh while it listens.
    std::uint8_t transmit();
    /// The eight slots are over and read `line`.
    void received(std::uint8_t line);
    /// One second passes.
    virtual void tick() = 0;

protected:
    /// How many bytes follow a command of the family's own, or -1 for one the device does not know.
    virtual int arguments(std::uint8_t command) const = 0;
    /// The family's own command with its bytes.
    virtual void run(std::uint8_t command, const std::vector<std::uint8_t>& bytes) = 0;
    /// Whether a copy may write there now.
    virtual bool writable(std::uint16_t address) const = 0;
    virtual void write(std::uint16_t address, std::uint8_t value) { memory[address] = value; }
    /// Whether the password bytes open the device for reading (or, with `full`, for everything).
    virtual bool passwordAccepted(std::span<const std::uint8_t> password, bool full) const;

    void setCounter(std::uint16_t address, std::uint32_t value);
    std::uint32_t counter(std::uint16_t address) const;

private:
    void started(std::uint8_t command);
    void collected();
    void queuePage();

    MemoryCommands family_;
    enum class Phase { Idle, Command, Collect, Send } phase_ = Phase::Idle;
    std::uint8_t command_ = 0;
    std::vector<std::uint8_t> in_;
    std::size_t expected_ = 0;
    std::deque<std::uint8_t> out_;
    std::uint8_t afterward_ = 0xFF; ///< sent once the queue is empty
    bool reading_ = false;
    std::uint32_t readAddress_ = 0;
    std::uint16_t readCrc_ = 0;
    std::array<std::uint8_t, 32> scratchpad_{};
    std::uint16_t target_ = 0;
    std::uint8_t endAndStatus_ = 0;
};

/// A DS1921G: its samples follow `temperature` (°C at seconds since 1970) while a mission runs.
class SimulatedDS1921 : public SimulatedLogger {
public:
    explicit SimulatedDS1921(std::uint64_t serial = 0);
    std::function<double(std::int64_t)> temperature = [](std::int64_t) { return 20.0; };
    bool refusesWrites = false;                      ///< a worn logger whose copies never take
    std::vector<std::chrono::milliseconds> pulledUp; ///< each strong pull-up that the line held after a byte

    void tick() override;
    bool missionRunning() const;

protected:
    int arguments(std::uint8_t command) const override;
    void run(std::uint8_t command, const std::vector<std::uint8_t>& bytes) override;
    bool writable(std::uint16_t address) const override;
    void write(std::uint16_t address, std::uint8_t value) override;

private:
    void delayed();
    void sample();

    bool waiting_ = false;         ///< started, the first sample not yet taken
    std::int64_t firstSample_ = 0; ///< its clock time
    std::int64_t untilSample_ = 0;
};

/// A DS1923: its samples follow `temperature` (°C) and `humidity` (% RH) while a mission runs.
class SimulatedDS1923 : public SimulatedLogger {
public:
    explicit SimulatedDS1923(std::uint64_t serial = 0);
    std::function<double(std::int64_t)> temperature = [](std::int64_t) { return 20.0; };
    std::function<double(std::int64_t)> humidity = [](std::int64_t) { return 50.0; };

    /// Turns the passwords on, with a full-access password that the kit does not send.
    void protect();
    void tick() override;
    bool missionRunning() const;
    bool clockRunning() const;

protected:
    int arguments(std::uint8_t command) const override;
    void run(std::uint8_t command, const std::vector<std::uint8_t>& bytes) override;
    bool writable(std::uint16_t address) const override;
    bool passwordAccepted(std::span<const std::uint8_t> password, bool full) const override;

private:
    bool waiting_ = false;
    std::int64_t untilSample_ = 0;
};

/// Adapters with DS1921 and DS1923 loggers on simulated lines, under the real kit: the reader and writer run every
/// transaction against the loggers' memory images. The computer's clock is the bus's own, advanced with the loggers'.
class SimulatedBus : public OneWireBus {
public:
    struct Adapter {
        std::vector<SimulatedDS1921> thermochrons;
        std::vector<SimulatedDS1923> hygrochrons;
    };

    SimulatedBus();

    /// A ROM id of the family and serial number, with its CRC.
    static RomId rom(std::uint8_t family, std::uint64_t serial);

    std::map<int, Adapter>& adapters;  ///< by adapter number, 0 to 15
    std::vector<std::string>& journal; ///< "acquire DS2490-0", "release 0"
    int openAdapters() const;
    std::int64_t clock; ///< the computer's, seconds since 1970

    /// Lets the seconds pass on the computer's clock and in every logger.
    void advance(std::int64_t seconds);
    /// The line of an adapter by itself, for an adapter emulated below the kit; null when there is none free.
    std::unique_ptr<OneWireLink> line(int number);
};

} // namespace IButton
