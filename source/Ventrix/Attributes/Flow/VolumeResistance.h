#pragma once

#include "Ventrix/Attributes/Float3.h"
#include "Ventrix/Attributes/RegionAttribute.h"

#include <array>

namespace Ventrix {

/// A porous or obstructed volume: a momentum sink along three directions.
class VolumeResistance final : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::VolumeResistance;

    /// The pressure gradient that the coefficients stand for. The values are stored in files.
    enum class CoefficientType {
        Permeability = 0,    ///< viscous mu u + inertial rho u |u| / 2
        LossCoefficient = 1, ///< rho u (viscous + inertial |u|) / 2
        Dimensional = 2,     ///< viscous u + inertial u |u|
    };

    struct Axis {
        Float3 direction{}; ///< used as it stands, without normalising
        float viscous = 0;
        float inertial = 0;
        CoefficientType coefficientType = CoefficientType::Permeability;
    };

    struct MomentumSource {
        Float3 source{};      ///< N/m³
        Float3 coefficient{}; ///< the resistance along each axis of the grid, kg/(m³ s)
    };

    std::array<Axis, 3> axes{{{{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}}};
    bool turbulenceGeneration = true;
    bool setFlowToLaminar = false;

    VolumeResistance();

    bool equals(const RegionAttribute& other) const override;
    int settingsVersion() const override { return 3; }

    MomentumSource momentumSource(float viscosity, float density, const Float3& velocity) const;

protected:
    void describeSettings(Record r) override;
};

} // namespace Ventrix
