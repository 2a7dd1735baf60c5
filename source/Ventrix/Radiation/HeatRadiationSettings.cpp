#include "Ventrix/Radiation/HeatRadiationSettings.h"

#include "Ventrix/Settings/SettingsText.h"

#include <cmath>

namespace Ventrix {

namespace {

void describeMethod(Record r, RadiationMethod& method)
{
    std::string name = method == RadiationMethod::RayTracing ? "RayTracing" : "Hemisphere";
    if (!r.optionalKeyed("RadiationMethod=", "Heat Radiation radiation method", name))
        method = RadiationMethod::Hemisphere; // files from before there was a choice
    else if (name.starts_with("Ray"))
        method = RadiationMethod::RayTracing;
    else if (name.starts_with("Hemisphere"))
        method = RadiationMethod::Hemisphere;
    else // a word that names no method would leave the model without a calculator to hand its settings to
        r.require(false, "Error reading RadiationMethod: it is neither RayTracing nor Hemisphere!\n");
}

} // namespace

void HeatRadiationSettings::describe(const SettingsText& text)
{
    const Record& r = text.record();
    r.title("Heat Radiation");
    text.choice(onOff(active), true);
    if (!active)
        return;

    const auto flag = [&](std::string_view key, std::string_view item, bool& value) {
        if (!r.optionalKeyed(key, item, yesNo(value)))
            value = false;
    };
    const auto number = [&]<class T>(std::string_view key, std::string_view item, T& value, int missing = 0) {
        if (!r.optionalKeyed(key, item, value))
            value = static_cast<T>(missing);
    };

    bool full = !text.reading() && !simplified;
    r.optionalKeyed("Modelling Level=", "Heat Radiation modelling attribute", WordFlag{full, "Full", "Simplified"});
    simplified = !full;
    flag("Debug=", "Heat Radiation Hemisphere Debug Mode", debug);
    number("Hemisphere Base Size=", "Heat Radiation Hemisphere Base Size", hemisphereBaseSize);
    number("Object Polygon Refinement=", "Heat Radiation polygon refinement", polygonRefinement);
    number("Surface Refinement Level=", "Heat Radiation surface refinement", surfaceRefinementLevel);
    flag("Use View Factor Adjustment=", "Heat Radiation View Factor Adjustment", useViewFactorAdjustment);
    flag("Use Object Surface Splitter=", "Heat Radiation Object Surface Splitter", useObjectSurfaceSplitter);
    number("Minimum Area Threshold=", "Heat Radiation minimum area threshold", minimumAreaThreshold);
    flag("Store Surface Radiation=", "Heat Radiation Store Surface Radiation", storeSurfaceRadiation);
    bool impliedByMethod = radiationMethod == RadiationMethod::RayTracing;
    flag("Should Use GPU=", "Heat Radiation Should Use GPU", impliedByMethod);

    constexpr const char* raysItem = "Heat Radiation number of rays per Sample";
    number("Requested Total Number Of Samples=", "Heat Radiation Requested Total Number Of Samples", requestedSamples,
           100000);
    number("Minimum Samples Per Triangle=", "Heat Radiation Minimum Samples Per Triangle", minimumSamplesPerTriangle,
           3);
    number("Number Of Rays Per Sample=", raysItem, raysPerSample, 64);
    r.when(r.reading()).optionalKeyed("Number Of Rays Per Triangle=", raysItem, std::size_t{});

    describeMethod(r, radiationMethod);
    flag("UseGeometricalOutline=", "Heat Radiation Use GeometricalOutline", useGeometricalOutline);
    flag("UseGpuAbsorptionFactor=", "Heat Radiation Use Gpu for Absorption Factors", useGpuAbsorptionFactor);
    flag("ForceSparseMatrix=", "Force Sparse Matrix", forceSparseMatrix);
    flag("UseRemeshing=", "Use Isotropic Remeshing", useRemeshing);
    flag("UseSymmetryBCs=", "Use Symmetry Boundary Conditions", useSymmetryBCs);
    r.optionalKeyed("PruningFactor=", "Absorption Factor Pruning Factor", pruningFactor);
}

bool HeatRadiationSettings::givesSameFactors(const HeatRadiationSettings& other) const
{
    constexpr double pruningTolerance = 1e-6;
    using S = HeatRadiationSettings;
    const auto same = [&](auto... members) { return ((this->*members == other.*members) && ...); };
    const bool sameSampling = radiationMethod == RadiationMethod::RayTracing && !simplified
                                  ? same(&S::requestedSamples, &S::minimumSamplesPerTriangle, &S::raysPerSample)
                                  : same(&S::hemisphereBaseSize, &S::polygonRefinement, &S::surfaceRefinementLevel);
    return sameSampling && std::abs(pruningFactor - other.pruningFactor) <= pruningTolerance &&
           same(&S::active, &S::simplified, &S::debug, &S::radiationMethod, &S::useViewFactorAdjustment,
                &S::minimumAreaThreshold, &S::useGeometricalOutline, &S::forceSparseMatrix, &S::useRemeshing,
                &S::useSymmetryBCs);
}

} // namespace Ventrix
