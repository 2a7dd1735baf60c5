#pragma once

#include "Ventrix/Attributes/RegionAttribute.h"

#include <array>
#include <vector>

namespace Ventrix {

class RegionCntrl;

/// Couples a region to others, each with a weight: the return flows that follow a supply, for example.
class RegionCoupling final : public RegionAttribute {
public:
    /// The values are stored in files.
    enum class Type { Weighted = 0, Displaced = 1 };

    RegionCoupling();

    RegionCntrl* regionControl = nullptr; ///< set by the project
    Type couplingType = Type::Weighted;
    std::vector<int> coupledRegions; ///< region numbers
    std::vector<float> weights;
    std::array<double, 3> regionOffset{}; ///< m, from the first coupled region of a displaced coupling
    /// For each face of the region that maps through a displaced coupling: the position of the nearest face among
    /// those of the first coupled region, gathered from all processes; -1 when there are none.
    std::vector<int> faceMap;

    void readSettings(std::istream& in, int version) override;
    void writeSettings(std::ostream& out) const override;
    bool equals(const RegionAttribute& other) const override;
    int settingsVersion() const override { return 1; }
};

} // namespace Ventrix
