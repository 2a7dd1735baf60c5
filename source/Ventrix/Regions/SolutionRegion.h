#pragma once

#include <array>
#include <vector>

namespace Ventrix {

/// One connected body of cells that the solver treats as a domain of its own.
struct SolutionRegion {
    /// A reference temperature below -1000 °C is none: the project's applies.
    static constexpr float noReferenceTemperature = -1001.0f;

    int number = -1;
    int materialNumber = 0;
    std::vector<int> cells; ///< ascending
    /// By axis: the open faces between two of its cells.
    std::array<std::vector<int>, 3> directionFaces;

    // What its boundaries are
    bool hasFixFlow = false;
    bool hasFixPressure = false;
    bool hasPressureDependentFlow = false; ///< a flow follows a curve over the pressure
    bool has1DPressureLink = false;        ///< a flow network links it to another pressure boundary
    bool hasHeatFlux = false;
    bool hasControlledFlow = true; ///< a controller drives every flow boundary

    float referenceTemperature = noReferenceTemperature; ///< °C
    int fixValueCell = -1; ///< the position in `cells` at which the pressure of a passive region is held

    /// The outflow face that closes a region whose boundaries are all fixed flows. Only the first entries are used.
    struct FixValueBoundary {
        int id = -1; ///< of its face region
        std::vector<int> cells;
        std::vector<int> sides;     ///< +1: the cell is the face's high cell; -1: its low cell
        std::vector<double> values; ///< the face's area, m²
    };
    FixValueBoundary fixValueBoundary;

    /// No flow boundary reaches it.
    bool isPassive() const { return !hasFixFlow && !hasFixPressure; }
    /// Air flows through it, but nothing sets the level of its pressure.
    bool isFloating() const { return hasFixFlow && !hasFixPressure && !has1DPressureLink && !hasPressureDependentFlow; }
};

} // namespace Ventrix
