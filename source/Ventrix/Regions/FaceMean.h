#pragma once

#include "Ventrix/Regions/WeightedMean.h"
#include "Ventrix/Regions/WeightedPercentile.h"

#include <optional>
#include <vector>

namespace Ventrix {

class FaceRegion;
class VariableModifier;

/// A mean or a sum over a face region in two steps, so that many regions can share one reduction.
class FaceMean {
public:
    /// Adds up this process's faces. The object must stay where it is until the reduction has run.
    FaceMean(const FaceRegion& region, VariableModifier& modifier, const MonitorQuery& query,
             Mpi::Reduction& reduction);

    /// Valid after the reduction. Collective for `MonitorStatistic::UpperPart`.
    MonitorValue result() const;

private:
    void addFaces(const FaceRegion& region, VariableModifier& modifier);
    MonitorValue resultOfSums() const;

    MonitorQuery query_;
    bool blocked_;
    std::optional<MonitorValue> known_; ///< where the faces have no say
    double valueSum_ = 0;
    WeightedMean byArea_;
    WeightedMean byFlow_;
    WeightedMean withoutFlow_; ///< by area
    int flowCount_ = 0;
    std::vector<WeightedValue> samples_;
};

} // namespace Ventrix
