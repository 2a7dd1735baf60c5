#pragma once

#include <span>

namespace Ventrix {

class Material;
class SolutionMatrix;
class Variable;

/// The properties of the material in a cell, at the cell's temperature where that is solved for.
class CellProperties {
public:
    explicit CellProperties(const SolutionMatrix& matrix);

    /// Whether the model's properties follow a temperature field.
    bool dependOnTemperature() const { return dependOnTemperature_; }
    float density(int cell) const;      ///< kg/m³
    float specificHeat(int cell) const; ///< J/(kg K)

private:
    std::span<Material* const> materials_;
    const Variable* temperature_;
    float referenceSpecificHeat_;
    bool dependOnTemperature_;
};

} // namespace Ventrix
