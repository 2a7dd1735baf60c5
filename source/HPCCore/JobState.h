#pragma once

#include <QString>

#include <cstdint>

namespace HPCServices {

/// A queued job's state: bit values, so that a mask tells its group.
enum class JobState : std::uint32_t {
    None = 0,
    Added = 0x1,
    Queued = 0x10,
    Starting = 0x100,
    Running = 0x1000,
    Failed = 0x10000,
    Finished = 0x20000,
    Cancelled = 0x40000,
};

namespace JobStateMask {
inline constexpr std::uint32_t configurable = 0xF0;
inline constexpr std::uint32_t starting = 0xF00;
inline constexpr std::uint32_t running = 0xF000;
inline constexpr std::uint32_t ended = 0xFF0000;
} // namespace JobStateMask

inline bool inGroup(JobState state, std::uint32_t mask) { return (static_cast<std::uint32_t>(state) & mask) != 0; }
inline bool isEnded(JobState state) { return inGroup(state, JobStateMask::ended); }
inline bool isActive(JobState state) { return inGroup(state, JobStateMask::starting | JobStateMask::running); }

/// The model file of a job copied to the server: 16 awaited, 32 arriving, 256 received.
enum class JobReceiveState : std::uint32_t { None = 0, Awaiting = 16, Receiving = 32, Received = 256 };

QString toQString(JobState state);
QString toQString(JobReceiveState state);
/// `None` for a text that names no state.
JobState jobStateFromString(const QString& text);
JobReceiveState jobReceiveStateFromString(const QString& text);

} // namespace HPCServices
