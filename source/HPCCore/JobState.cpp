#include "HPCCore/JobState.h"

#include <array>
#include <utility>

namespace HPCServices {

namespace {

constexpr std::array jobStates{
    std::pair{JobState::Added, "Added"},         std::pair{JobState::Queued, "Queued"},
    std::pair{JobState::Starting, "Starting"},   std::pair{JobState::Running, "Running"},
    std::pair{JobState::Failed, "Failed"},       std::pair{JobState::Finished, "Finished"},
    std::pair{JobState::Cancelled, "Cancelled"},
};
constexpr std::array receiveStates{
    std::pair{JobReceiveState::None, "None"},
    std::pair{JobReceiveState::Awaiting, "Awaiting File"},
    std::pair{JobReceiveState::Receiving, "Receiving File"},
    std::pair{JobReceiveState::Received, "File Received"},
};

template <class Table, class Value>
QString nameOf(const Table& table, Value value)
{
    for (const auto& [known, name] : table)
        if (known == value)
            return name;
    return QString::number(static_cast<std::uint32_t>(value));
}

template <class Value, class Table>
Value valueOf(const Table& table, const QString& text)
{
    for (const auto& [known, name] : table)
        if (text == name)
            return known;
    return Value{};
}

} // namespace

QString toQString(JobState state) { return nameOf(jobStates, state); }
QString toQString(JobReceiveState state) { return nameOf(receiveStates, state); }
JobState jobStateFromString(const QString& text) { return valueOf<JobState>(jobStates, text); }
JobReceiveState jobReceiveStateFromString(const QString& text)
{
    return valueOf<JobReceiveState>(receiveStates, text);
}

} // namespace HPCServices
