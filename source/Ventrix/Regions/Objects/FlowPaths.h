#pragma once

#include <span>

/// Objects that take air in through their returns and give it back through their supplies: servers, cabinets, fans
/// and cooling units. The fixed flows move the air; these operations say what it carries. All are collective.
namespace Ventrix {

struct BndrySource;
class CompositeRegion;
class FaceRegion;
class Variable;

bool belongsToFlowPath(const BndrySource& source);

/// Adds to the current equation the air that the paths among these sources discharge, with its temperature, humidity
/// or concentration. One reduction measures the intake of all of them.
void applyPathSources(std::span<BndrySource> sources);

/// Brings the supply temperatures of the paths of fixed power up to date with a new temperature field.
void setSupplyTemperatures(std::span<CompositeRegion* const> objects, const Variable& temperature);

/// Shifts the values of a region's faces so that their mean over the entering air is `target`. Only the faces on the
/// far side of the target move, which keeps the extremes on the other.
void adjustFaceValuesToMean(const FaceRegion& region, std::span<float> values, float target);

// Before the first iteration. These ignore an object that is no path.

/// Gives the environments of the openings the values that the present fields lead to.
void initialisePathValues(CompositeRegion& object, const Variable& temperature, std::span<Variable* const> species);
/// Tells the heats what the present field says about their load. One reduction serves all the objects.
void initialiseHeatOperatingPoints(std::span<CompositeRegion* const> objects, const Variable& temperature,
                                   bool skipFollowUp);
/// Tells the controllers of the heat and of the humidity how strongly the object answers to them.
void registerPathWithControllers(CompositeRegion& object, const Variable& temperature);

} // namespace Ventrix
