#pragma once

#include "Ventrix/Attributes/RegionAttribute.h"

#include <array>
#include <vector>

namespace Ventrix {

/// Couples a region to others, each with a weight: the return flows that follow a supply, for example.
class RegionCoupling final : public RegionAttribute {
public:
    /// The values are stored in files.
    enum class Type { Weighted = 0, Displaced = 1 };

    static constexpr auto listType = RegionAttributeType::RegionCoupling;

    RegionCoupling() : RegionAttribute(listType, "RegionCoupling") {}

    Type couplingType = Type::Weighted;
    std::vector<int> coupledRegions; ///< region numbers
    std::vector<float> weights;
    std::array<double, 3> regionOffset{}; ///< m, from the first coupled region of a displaced coupling
    /// For each face of the region that maps through a displaced coupling: the position of the nearest face among
    /// those of the first coupled region, gathered from all processes; -1 when there are none.
    std::vector<int> faceMap;

    /// Null when the entry names no region of the project.
    Region* coupledRegion(std::size_t entry) const;

    bool equals(const RegionAttribute& other) const override;
    int settingsVersion() const override { return 1; }

protected:
    void describeSettings(Record r) override;
};

} // namespace Ventrix
