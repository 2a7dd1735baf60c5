#pragma once

#include "CFDGenerator/PostProcessor.h"
#include "CFDGenerator/Translator.h"
#include "Ventrix/Regions/Region.h"

#include <map>

namespace CFDGenerator {

class AirFlow;

/// Gives a translator the solved regions of its entity, and stores what it takes from them.
class ResultWriter {
public:
    explicit ResultWriter(Ventrix::Project& solved);

    Ventrix::Project& project;
    std::optional<ResultTime> time; ///< of the step that the project holds; none when it is steady

    /// The region that was built with the part's label, or null.
    const Ventrix::Region* regionOf(const Part& part) const;
    bool solvesHeat() const;
    bool solvesFullRadiation() const;
    /// Whether sunlit surfaces radiate to a Sky Temperature.
    bool radiatesToSky() const;
    /// W into the model, by conduction and radiation, through the faces of an outer wall.
    double heatThroughWall(const Ventrix::Region& wall) const;

    /// Sets a number of the part's "Simulation Results", or leaves it undefined. With a time it also adds a point to
    /// the curve that has the number's name and " Curve".
    void set(const Part& part, TypeRef result, std::optional<double> value) const;
    /// The same for a result that a run has only once, and that so has no curve.
    void setOnce(const Part& part, TypeRef result, std::optional<double> value) const;
    /// The results of the definitions' block "Air Path Results".
    void setAirPath(const Part& part, const AirFlow& in, const AirFlow& out) const;

private:
    std::map<Ventrix::RegionId, const Ventrix::Region*> objects_;
};

/// `ResultWriter::set` without a solved project.
void setResult(const Entity& entity, TypeRef result, std::optional<double> value,
               const std::optional<ResultTime>& time);

/// With a Sky Temperature, the part's Heat Flow: what its sunlit surface takes from the sky, less what it radiates to
/// it, which enters or leaves the model there. A translator's report step for a body with a surface.
void reportSkyExchange(const Part& part, ResultWriter& results);

/// An item of the region's monitor; nothing when it has no sample.
std::optional<double> monitored(const Ventrix::Region& region, Ventrix::Monitor::Item item);

/// The air that passes regions one way, as their monitors count it.
class AirFlow {
public:
    enum class Way { In, Out };

    void add(const Ventrix::Region& region, Way way);

    double volumeFlow() const { return volumeFlow_; } ///< m³/s
    /// °C; nothing without a flow.
    std::optional<double> meanTemperature() const;
    std::optional<double> maxTemperature() const { return maxTemperature_; }

private:
    double volumeFlow_ = 0;
    double temperatureFlow_ = 0;
    std::optional<double> maxTemperature_;
};

} // namespace CFDGenerator
