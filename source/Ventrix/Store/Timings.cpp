#include "Ventrix/Store/Timings.h"

#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/Numbers.h"
#include "Ventrix/Store/ProjectFileHeader.h"

#include <algorithm>
#include <ostream>

namespace Ventrix {
namespace {

constexpr const char* fileType = "Timings";
constexpr std::string_view durationPrefix = "Time:";
constexpr std::string_view keyEnd = "\": ";

template <class Entries>
auto findEntry(Entries& entries, std::string_view name)
{
    return std::ranges::find_if(entries, [&](const auto& entry) { return entry.first == name; });
}

template <class Value>
void setEntry(std::vector<std::pair<std::string, Value>>& entries, std::string_view name, Value value)
{
    if (const auto entry = findEntry(entries, name); entry != entries.end())
        entry->second = std::move(value);
    else
        entries.emplace_back(name, std::move(value));
}

} // namespace

void Timings::AddTiming(std::string_view name, double seconds)
{
    setEntry(timings_, name, seconds);
}

void Timings::AddMessage(std::string_view name, std::string_view message)
{
    setEntry(messages_, name, std::string(message));
}

void Timings::removeMessage(std::string_view name)
{
    std::erase_if(messages_, [&](const auto& entry) { return entry.first == name; });
}

std::string Timings::GetMessage(std::string_view name) const
{
    const auto entry = findEntry(messages_, name);
    return entry != messages_.end() ? entry->second : std::string();
}

double Timings::GetTiming(std::string_view name) const
{
    const auto entry = findEntry(timings_, name);
    return entry != timings_.end() ? entry->second : 0.0;
}

void Timings::Read(std::istream& in)
{
    *this = {};
    ProjectFileHeader header;
    if (!header.read(in) || header.fileType != fileType)
        return;

    for (std::string text; CustomStreams::getlineWithoutCR(in, text);) {
        const std::string_view line = text;
        const std::size_t keyStart = line.find('"') + 1;
        const std::size_t end = line.find(keyEnd);
        if (end == line.npos || end <= keyStart)
            continue;
        const std::string_view key = line.substr(keyStart, end - keyStart);
        const std::string_view value = line.substr(end + keyEnd.size());
        if (key.starts_with(durationPrefix))
            AddTiming(key.substr(durationPrefix.size()), Utilities::textToDouble(value, 0.0));
        else
            AddMessage(key, value);
    }
}

void Timings::Write(std::ostream& out) const
{
    ProjectFileHeader{fileType, 1}.write(out);
    for (const auto& [name, seconds] : timings_)
        out << '"' << durationPrefix << name << keyEnd << seconds << '\n';
    for (const auto& [name, message] : messages_)
        out << '"' << name << keyEnd << message << '\n';
}

} // namespace Ventrix
