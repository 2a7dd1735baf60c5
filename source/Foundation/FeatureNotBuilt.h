#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

/// A model switched on something that this version of the suite cannot do.
class FeatureNotBuiltError : public std::runtime_error {
public:
    explicit FeatureNotBuiltError(std::string_view feature)
        : std::runtime_error(std::string(feature) + " is not built yet in this version.")
    {
    }
};

/// Stops the run, rather than give an answer that ignores `feature` ("Heat radiation").
[[noreturn]] inline void featureNotBuilt(std::string_view feature)
{
    throw FeatureNotBuiltError(feature);
}
