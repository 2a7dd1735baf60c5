#pragma once

#include "Ventrix/Attributes/AttributeLists.h"

#include <gtest/gtest.h>

#include <sstream>

namespace Support {

inline std::string settingsText(const Ventrix::RegionAttribute& attribute)
{
    std::ostringstream out;
    attribute.writeSettings(out);
    return out.str();
}

inline std::string stateText(const Ventrix::RegionAttribute& attribute)
{
    std::ostringstream out;
    attribute.writeState(out);
    return out.str();
}

/// Calls `read(stream)` on the text, and expects it to take all of it and no more.
template <class Read>
void readExactly(const std::string& text, Read read)
{
    std::istringstream in(text + "Next\n");
    read(in);
    std::string rest;
    std::getline(in, rest, '\0');
    EXPECT_EQ(rest, "Next\n") << "after reading\n" << text;
}

/// Reads a settings block into a new attribute of the lists.
template <class T>
T& readAttribute(Ventrix::AttributeLists& lists, const std::string& text, int version)
{
    Ventrix::RegionAttribute* attribute = nullptr;
    readExactly(text, [&](std::istream& in) { attribute = &lists.read(std::make_unique<T>(), in, version); });
    return static_cast<T&>(*attribute);
}

/// The message of the exception that `action` throws.
template <class Action>
std::string errorOf(Action action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

} // namespace Support
