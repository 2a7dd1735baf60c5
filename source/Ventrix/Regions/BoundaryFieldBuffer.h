#pragma once

#include <map>
#include <span>
#include <vector>

namespace Ventrix {

class ComputationalGrid;
class FaceRegion;
class RegionCntrl;

/// Values shared by all regions that lie on one boundary face. `FaceRegion::entryIndices` gives each face's entry.
class BoundaryFieldBuffer {
public:
    enum class Type {
        FaceResistance = 0, ///< the faces of fixed flows and fixed pressures
        HeatTransfer = 1    ///< the faces of resistor networks that meet an environment
    };

    // The arrays of `Type::FaceResistance`: the sums of the resistances that lie on a face
    static constexpr int quadraticCoefficients = 0;
    static constexpr int linearCoefficients = 1;
    // The arrays of `Type::HeatTransfer`
    static constexpr int environmentTemperatures = 0; ///< °C
    static constexpr int externalConductances = 1;    ///< h A / cp, kg/s
    static constexpr int heatFlows = 2;               ///< written by the matrix

    /// Builds both types afresh. `referenceSpecificHeat` is in J/(kg K). Collective.
    void init(const RegionCntrl& regions, const ComputationalGrid& grid, float referenceSpecificHeat);
    void initFaceResistanceFields(const RegionCntrl& regions, const ComputationalGrid& grid);
    void initHeatTransferFields(const RegionCntrl& regions, const ComputationalGrid& grid, float referenceSpecificHeat);
    void clear() { buffers_.clear(); }

    void fill(Type type, float value);
    /// Throws `std::out_of_range` for a type that has not been built.
    std::span<float> valuesOfType(Type type, int array);
    std::span<const float> valuesOfType(Type type, int array) const;
    bool isEmpty(Type type) const;

private:
    std::map<Type, std::vector<std::vector<float>>> buffers_;
};

} // namespace Ventrix
