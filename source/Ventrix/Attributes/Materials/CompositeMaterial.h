#pragma once

#include "Ventrix/Attributes/Materials/Material.h"

namespace Ventrix {

/// Other materials of the project, mixed by mass fractions that vary from cell to cell. A `position` is the place of a
/// cell in the region that carries the material; where a fraction is missing the mixed values are 0.
class CompositeMaterial final : public Material {
public:
    /// How the components' conductivities are weighted. The values are stored in files.
    enum class Average { ByMass = 0, ByVolume = 1 };
    /// For `mixedConductivity`, in place of an axis.
    static constexpr int scalarValue = -1;

    std::vector<int> componentNumbers; ///< positions in the project's list of materials
    Average conductivityAverageType = Average::ByMass;
    std::vector<const Material*> componentMaterials; ///< see `resolveReferences`
    /// One list per component, one mass fraction per position. The region owns it.
    const std::vector<std::vector<float>>* fractionTable = nullptr;

    bool equals(const RegionAttribute& other) const override;
    bool isComposite() const override { return true; }

    /// Looks the components up. Repeated and unknown numbers are passed over.
    void resolveReferences() override;

    float mixedConductivity(int axis, int position) const;
    float mixedDensity(int position) const
    {
        const double volume = specificVolume(position);
        return volume > 0 ? static_cast<float>(1 / volume) : 0.0f;
    }
    float mixedSpecificHeat(int position, float temperature) const;
    /// Empty when they cannot be formed.
    std::vector<float> volumeFractions(int position) const;

protected:
    void describeSettings(Record r) override;

private:
    bool hasFractions(int position) const;
    /// The volume of 1 kg of the mix, m³; 0 when it cannot be formed.
    double specificVolume(int position) const;
    float volumeFraction(std::size_t component, int position, double mixVolume) const;
};

} // namespace Ventrix
