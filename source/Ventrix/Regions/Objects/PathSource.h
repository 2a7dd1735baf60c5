#pragma once

#include "Ventrix/Regions/Objects/PathMeans.h"

namespace Ventrix {

struct BndrySource;
class FixConcentration;
class Heat;
class Variable;

/// What one supply and return path adds to the equation of one variable.
class PathSource {
public:
    /// Measures this process's share of the air that the object takes in.
    PathSource(const BndrySource& source, Mpi::Reduction& reduction);
    /// After the reduction. Collective.
    void apply();

private:
    enum class Carried { Heat, Moisture, Species };

    void applyObjectHeat();
    void applySubRegionHeats();
    void applyMoisture();
    void applySpecies();
    void takeFanHeat();
    float dischargedMoisture(const FixConcentration* control) const;
    float intakeDensity() const;
    std::vector<float> mixedSpecies() const;

    /// Lets the opening discharge air of that mean value. With `patternShift`, an opening that maps another region
    /// takes that region's pattern, shifted by so much.
    void discharge(const PathOpening& opening, float value, std::optional<float> patternShift) const;

    const BndrySource& source_;
    CompositeRegion& object_;
    Variable& variable_;
    Heat& heat_;
    Carried carried_;
    std::optional<PathMeans> intake_;
    std::optional<PathMeans> intakeDensity_;
    std::optional<PathMeans> wholeFlow_; ///< in both directions; only for the heats of sub-regions
};

/// The share of a species that passes an object with this source, which may be null.
float filterTransmission(const FixConcentration* source);
/// The value that the region fixes for a species, if any.
std::optional<float> fixedConcentration(const Region& region, const Variable& species);
FixConcentration* speciesSourceOf(const Region& region, const Variable& species);
FixConcentration* humiditySourceOf(const Region& region);

} // namespace Ventrix
