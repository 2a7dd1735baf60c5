#pragma once

#include <cstdint>
#include <string_view>

namespace Ventrix {

/// The kind of model that a project was generated from.
enum class ProductType : std::int32_t { Room = 0, Cabinet = 1, KQ = 2, Undefined = 3 };

/// The kind of solve that a project was generated for.
enum class SolutionType : std::int32_t {
    Standard = 0,
    UnderFloor = 1,
    ZoomIn = 2,
    CoolingFailure = 3,
    Lite = 4,
    FlowNetwork = 5, ///< the flow networks alone; it makes no project file
    Undefined = 6
};

/// The names of the project file. An unknown name reads as `Undefined`.
std::string_view productTypeName(ProductType type);
ProductType productTypeFromName(std::string_view name);
std::string_view solutionTypeName(SolutionType type);
SolutionType solutionTypeFromName(std::string_view name);

} // namespace Ventrix
