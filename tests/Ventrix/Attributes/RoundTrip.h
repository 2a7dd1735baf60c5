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

/// The row for a block of some version that is written back as `written`, or else as it stands.
template <class T>
RoundTripRow block(std::string label, int version, const std::string& text, const std::string& written = {})
{
    return {.label = std::move(label),
            .make = make<T>,
            .settings = written.empty() ? text : written,
            .oldVersion = version,
            .oldSettings = text};
}

template <class T>
void expectRefused(int version, const std::string& text, const std::string& error,
                   void (*prepare)(Support::TestAttributeContext&) = nullptr)
{
    Support::TestAttributeContext context;
    if (prepare)
        prepare(context);
    std::istringstream in(text);
    EXPECT_EQ(Support::errorOf([&] { context.lists.read(make<T>(), in, version); }), error) << text;
}

class RoundTrip : public testing::TestWithParam<RoundTripRow> {};
