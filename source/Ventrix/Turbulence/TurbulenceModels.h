#pragma once

#include <iosfwd>
#include <memory>
#include <string_view>

namespace Ventrix {

class Turbulence;

/// The model, with its default constants, that a name line of the settings block selects.
std::unique_ptr<Turbulence> createTurbulenceModel(std::string_view nameLine);

/// Reads the block "  Turbulence Model". Without that heading it returns null and leaves the stream where it was.
std::unique_ptr<Turbulence> readTurbulenceModel(std::istream& in);

} // namespace Ventrix
