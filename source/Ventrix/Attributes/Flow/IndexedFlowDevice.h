#pragma once

#include "Ventrix/Attributes/Flow/FlowDevice.h"

namespace Ventrix {

/// Gives each listed face a direction of its own. The first component of the region's velocity is the speed.
class IndexedFlowDevice final : public FlowDevice {
public:
    float area = 0;                ///< m²
    std::map<int, Float3> entries; ///< by the grid's face index

    IndexedFlowDevice() : FlowDevice("IndexedFlowDevice") {}
    Float3 velocityAt(const Float3& uniformVelocity, int face, const Point& point) const override;
    float flowArea() const override { return area; }
    bool equals(const RegionAttribute& other) const override { return sameSettings(*this, other); }

    void saveState(const Renumbering& renumbering) override;
    void restoreState() override { entries = savedEntries_; }
    void remapState(const Refinement& refinement) override;

protected:
    void describeSettings(Record r) override;

private:
    std::map<int, Float3> savedEntries_;
};

} // namespace Ventrix
