#pragma once

#include "Support/SolvedCase.h"
#include "Support/Verify.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Radiation/Radiation.h"

#include <gmock/gmock.h>

namespace Support {

inline constexpr double sigma = 5.6704e-8, kelvin = 273.15;
inline constexpr CFDGeometry::Box unitCube{{0, 0, 0}, {1, 1, 1}};

inline Ventrix::HeatRadiationSettings byRays()
{
    return {.simplified = false, .requestedSamples = 5000};
}

inline Ventrix::HeatRadiationSettings byHemispheres(int baseSize = 100, int refinement = 3)
{
    return {.simplified = false,
            .radiationMethod = Ventrix::RadiationMethod::Hemisphere,
            .hemisphereBaseSize = baseSize,
            .polygonRefinement = 16,
            .surfaceRefinementLevel = refinement};
}

/// Gives all faces at and below a region one material, which is returned.
inline Ventrix::Material& finish(CFDGenerator::CaseBuilder& c, Ventrix::Region& object, float emissivity)
{
    auto& material = c.addAttribute<Ventrix::Material>("Finish");
    material.materialType = Ventrix::Material::Type::Solid;
    material.surfaceEmissivity = emissivity;
    std::vector<Ventrix::Region*> regions;
    object.CollectRegions(regions);
    for (Ventrix::Region* region : regions)
        if (region->asFace())
            region->attach(material);
    return material;
}

/// The case as a runner prepares it in its own process.
inline std::unique_ptr<Ventrix::Project> prepared(TestCase& c)
{
    c.write();
    auto project = std::make_unique<Ventrix::Project>(c.store);
    project->Read();
    project->SetMode(Ventrix::RunMode::NoSolverData);
    project->Init();
    return project;
}

/// W, the sum of a monitor's item over the faces at and below a region of the builder.
inline double total(const Results& results, Ventrix::Region& object, Ventrix::Monitor::Item item)
{
    std::vector<Ventrix::Region*> regions;
    object.CollectRegions(regions);
    double sum = 0;
    for (const Ventrix::Region* region : regions)
        sum += region->asFace() && region->IsBlocked() ? results.monitor(*region, item) : 0;
    return sum;
}

inline double radiated(const Results& results, Ventrix::Region& object)
{
    using Ventrix::Monitor;
    return total(results, object, Monitor::RadiationEmitted) - total(results, object, Monitor::RadiationAbsorbed);
}

/// W, from the cells into outer walls.
inline double conductedOut(const Results& results, Ventrix::Region& walls)
{
    using Ventrix::Monitor;
    return total(results, walls, Monitor::HeatIntoSolidCells) - total(results, walls, Monitor::HeatFromSolidCells);
}

template <class Step>
std::string errorOf(Step step)
{
    try {
        step();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

} // namespace Support
