#pragma once

#include "Ventrix/Radiation/RadiationSurface.h"

#include <functional>
#include <optional>
#include <string>

// The files that hand the factors from the preparation to the solver's ranks, and to later runs. The readers throw
// `std::runtime_error` for a file that is missing, cut or malformed.
namespace Ventrix {

using RegionNames = std::function<std::string(int regionIndex)>;

struct ViewFactorForm {
    bool keyedByRegion = false; ///< as at the Simplified level
    bool debug = false;         ///< with each surface's statistics
};

/// Text, with six digits.
void writeViewFactors(const std::string& path, const RadiationSurfaces& surfaces, const RegionNames& nameOf,
                      ViewFactorForm form);
/// The keys lie below `regionCount` or, when that is not given, name surfaces of the file.
RadiationSurfaces readViewFactors(const std::string& path, std::optional<int> regionCount = {});
/// A list of the factors above `threshold`, for people. A file that cannot be written is skipped.
void writeViewFactorsCsv(const std::string& path, const RadiationSurfaces& surfaces, const RegionNames& nameOf,
                         double threshold);

// Of a surface these hold the region, the emissivity, the normal and the absorption factors. The readers drop the
// factors that are not above `pruneTolerance`.
void writeAbsorptionFactorsBinary(const std::string& path, const RadiationSurfaces& surfaces);
RadiationSurfaces readAbsorptionFactorsBinary(const std::string& path, double pruneTolerance);
void writeAbsorptionFactorsText(const std::string& path, const RadiationSurfaces& surfaces);
RadiationSurfaces readAbsorptionFactorsText(const std::string& path, double pruneTolerance);
/// Whether the file is binary, and of the version that is written now.
bool absorptionFactorFileIsCurrent(const std::string& path);

} // namespace Ventrix
