#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Ventrix {

/// The named durations and messages of a store's "timings" file, to which the solver and the runners both add.
class Timings {
public:
    /// These two replace an entry of the same name, which keeps its place.
    void AddTiming(std::string_view name, double seconds);
    void AddMessage(std::string_view name, std::string_view message);
    void IncreaseTiming(std::string_view name, double seconds) { AddTiming(name, GetTiming(name) + seconds); }
    void removeMessage(std::string_view name);
    /// Empty when there is none.
    std::string GetMessage(std::string_view name) const;
    /// 0 when there is none.
    double GetTiming(std::string_view name) const;

    const std::vector<std::pair<std::string, double>>& timings() const { return timings_; }
    const std::vector<std::pair<std::string, std::string>>& messages() const { return messages_; }

    /// Anything but a timings file gives an empty record, and lines that hold no entry are skipped.
    void Read(std::istream& in);
    void Write(std::ostream& out) const;

private:
    std::vector<std::pair<std::string, double>> timings_;
    std::vector<std::pair<std::string, std::string>> messages_;
};

} // namespace Ventrix
