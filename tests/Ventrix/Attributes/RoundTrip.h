#pragma once

#include "Support/Records.h"
#include "Support/TestAttributeContext.h"

#include <functional>
#include <ostream>

/// One attribute class's texts. Give every value something other than its default, so that a lost one shows.
/// Each family of classes lists its rows in a file of its own: see ControlRows.cpp.
struct RoundTripRow {
    std::string label; ///< letters and digits
    std::function<std::unique_ptr<Ventrix::RegionAttribute>()> make;
    std::string settings; ///< exactly as they are written
    std::string state;    ///< the same; empty for a class without state

    /// A block of an older version, which must read as `settings`.
    int oldVersion = -1;
    std::string oldSettings;

    /// Adds what the reader needs of its project.
    std::function<void(Support::TestAttributeContext&)> prepare;
};

inline void PrintTo(const RoundTripRow& row, std::ostream* out)
{
    *out << row.label;
}

template <class T>
std::unique_ptr<Ventrix::RegionAttribute> make()
{
    return std::make_unique<T>();
}

class RoundTrip : public testing::TestWithParam<RoundTripRow> {};
