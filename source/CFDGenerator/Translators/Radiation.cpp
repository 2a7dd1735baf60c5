// Heat radiation, the sun and its windows, and thermal comfort.

#include "Ventrix/Radiation/Radiation.h"

#include "CFDGenerator/CaseAssembly.h"
#include "CFDGenerator/Placement.h"
#include "CFDGenerator/ResultWriter.h"
#include "CFDGenerator/Translators/Families.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Monitors/Sensor.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Radiation/Glazing.h"
#include "Ventrix/Regions/RegionCntrl.h"

#include <numbers>

namespace CFDGenerator {

using namespace Ventrix;

namespace {

bool radiates(const Entity& control)
{
    return control.choice("Radiation Model") != TypeRef("None");
}

bool solvesSun(const Entity& control)
{
    return control.isYes("Solve Sun");
}

bool solvesComfort(const Entity& control)
{
    return control.isYes("Solve Comfort");
}

// ---- The switches

void planControl(const Part& part, CasePlan& plan)
{
    const Entity& control = part.getEntity();
    require(plan.physics.heat || !(radiates(control) || solvesSun(control) || solvesComfort(control)),
            "radiation, sun and comfort need the temperature solved.");
}

void describeHeatRadiation(const Entity& control, HeatRadiationSettings& settings)
{
    constexpr int piecesOfAnEdge = 16; // with straight edges a closed room's factors sum to 0.62
    constexpr double smallestFactor = 1e-6;
    settings.active = radiates(control);
    settings.simplified = control.choice("Radiation Model") == TypeRef("Simplified");
    const bool usesRays = !settings.simplified && control.choice("View Factor Method") == TypeRef("Ray Tracing");
    settings.radiationMethod = usesRays ? RadiationMethod::RayTracing : RadiationMethod::Hemisphere;
    settings.requestedSamples = control.integer("Ray Samples");
    settings.hemisphereBaseSize = static_cast<int>(control.integer("Hemisphere Resolution"));
    settings.surfaceRefinementLevel = static_cast<int>(control.integer("Surface Refinement"));
    settings.polygonRefinement = piecesOfAnEdge;
    settings.useViewFactorAdjustment = true;
    settings.useSymmetryBCs = true;
    settings.pruningFactor = smallestFactor;
}

void describeSun(const Entity& control, SolarRadiationSettings& settings)
{
    constexpr double radiansPerDegree = std::numbers::pi / 180;
    constexpr int raysAlongAnEdge = 2, gapFillingPasses = 10;
    const double altitude = control.number("Sun Altitude") * radiansPerDegree;
    const double azimuth = control.number("Sun Azimuth") * radiansPerDegree;
    const Vector toSun{std::cos(altitude) * std::sin(azimuth), std::sin(altitude),
                       -std::cos(altitude) * std::cos(azimuth)};
    const auto sky = control.optionalNumber("Sky Temperature");
    settings = {.active = solvesSun(control),
                .intensity = static_cast<float>(control.number("Direct Intensity")),
                .direction = toFloat3(-toSun),
                .diffuseIntensity = static_cast<float>(control.number("Diffuse Intensity")),
                .faceSubdivision = raysAlongAnEdge,
                .allowSkyRadiation = sky.has_value(),
                .skyTemperature = static_cast<float>(sky.value_or(0)),
                .useIntensityFieldMethod = true,
                .maxNumberOfIterations = gapFillingPasses,
                .useBackTracingMethod = control.choice("Sun Method") == TypeRef("Back Tracing"),
                .allowExternalThinBoundaryDissipation = true};
}

void describeComfort(const Entity& control, ThermalComfortSettings& settings)
{
    constexpr double wattsPerMet = 58.15;
    constexpr IterationLimits limits{
        .maxIterations = 10, .terminationCriterion = 1e-6f, .innerTerminationCriterion = 1e-4f};
    settings = {.active = solvesComfort(control),
                .metabolicRate = static_cast<float>(wattsPerMet * control.number("Activity")),
                .clothingThermalResistance = static_cast<float>(control.number("Clothing")),
                .airWaterVapourPressure = static_cast<float>(control.number("Vapour Pressure")),
                .aboveFloorLevel = static_cast<float>(control.number("Occupied Height")),
                .gapControl = limits,
                .radiosityControl = limits};
}

void buildControl(const Part& part, CaseAssembly& assembly)
{
    const Entity& control = part.getEntity();
    FeatureSettings& features = assembly.project().features();
    describeHeatRadiation(control, features.heatRadiation);
    describeSun(control, features.solarRadiation);
    describeComfort(control, features.thermalComfort);
    // The solver measures from the bottom of the grid, which lies below a raised floor.
    features.thermalComfort.aboveFloorLevel -= static_cast<float>(assembly.plan.domain.min.y);
    assembly.splitsSurfaces = radiates(control);
}

void reportControl(const Part& part, ResultWriter& results)
{
    const Radiation& radiation = results.project.GetRadiation();
    const auto valueIf = [](bool known, double value) { return known ? std::optional(value) : std::nullopt; };
    results.setOnce(part, TypeRef("Solar Gain"), valueIf(radiation.solar.isActive(), radiation.solar.dissipatedEnergy));
    results.setOnce(
        part, TypeRef("ADPI"),
        valueIf(radiation.comfort.isSolved() && results.project.HasVelocityComponents(), radiation.comfort.adpi / 100));
}

// ---- Windows

Rectangle paneOf(const Part& part, const Box& domain)
{
    const auto onWall = onSideOf(domain, sheetOf(part));
    require(onWall.has_value(), "it must lie in an outer wall, or in the ceiling.");
    return *onWall;
}

void planWindow(const Part& part, CasePlan& plan)
{
    const Entity& window = part.getEntity();
    plan.grid.addEdges(paneOf(part, plan.domain).bounds);
    require(window.number("Transmittance") + window.number("Absorptance") <= 1 + 1e-9,
            "its Transmittance and Absorptance add up to more than all the light.");
    require(window[Temperature_t].isDefined() == window["U Value"].isDefined(),
            "a Temperature and a U Value go together.");
    const Box pane = paneOf(part, plan.domain).bounds;
    if (window[Temperature_t].isDefined())
        plan.balances.addHeatSink(pane);
    else if (plan.control->optionalNumber("Sky Temperature")) // which the balance of the whole does not count on
        plan.balances.paths.addSink(pane);
    if (solvesSun(*plan.control))
        plan.balances.addHeat(
            window, plan.control->number("Direct Intensity") * window.number("Transmittance") * sheetOf(part).area(),
            pane);
}

void buildWindow(const Part& part, CaseAssembly& assembly)
{
    const Entity& window = part.getEntity();
    const Rectangle pane = paneOf(part, assembly.plan.domain);
    FaceRegion& region = assembly.addWall(
        CaseAssembly::labelOf(part), pane,
        {.temperature = window.optionalNumber(Temperature_t), .outsideCoefficient = window.optionalNumber("U Value")});
    Glazing& glazing = assembly.attach<Glazing>(region);
    glazing.transmittance = static_cast<float>(window.number("Transmittance"));
    glazing.absorptance = static_cast<float>(window.number("Absorptance"));
    glazing.reflectance = std::max(1 - glazing.transmittance - glazing.absorptance, 0.0f);
    glazing.area = static_cast<float>(pane.area());
}

void reportWindow(const Part& part, ResultWriter& results)
{
    if (const Region* region = results.regionOf(part); region && results.solvesHeat())
        results.set(part, Heat_Flow_t, results.heatThroughWall(*region));
}

// ---- The finish of every surface

/// Gives the regions of the model the materials that hold their emissivity and their reflectance.
class Finisher {
public:
    explicit Finisher(CaseAssembly& assembly) : assembly_(assembly), control_(*assembly.plan.control) {}

    void finish(const Entity& entity, Region& object)
    {
        std::vector<Region*> regions;
        object.CollectRegions(regions);
        for (Region* region : regions)
            if (FaceRegion* face = region->asFace(); face && !face->has(RegionAttributeType::Material))
                finishFace(entity, *face);
    }

    /// A region without attributes tells the solver of a plane of symmetry.
    void addMirrors()
    {
        for (const FaceRegion* plane : symmetryPlanes_) {
            std::vector<FaceSide> faces;
            for (int i = 0; i < plane->size(); ++i)
                faces.push_back({plane->faces[i], plane->cells[i]});
            assembly_.addFaces("Mirror " + plane->name, faces);
        }
    }

private:
    struct Finish {
        double emissivity;
        double solarReflectance = 0;
        bool transparent = false;

        auto operator<=>(const Finish&) const = default;
    };

    static std::optional<double> valueOf(const Entity& entity, const char* name)
    {
        return entity.findMember(TypeRef(name)) ? entity.optionalNumber(name) : std::nullopt;
    }

    Finish finishOf(const Entity& entity) const
    {
        const Entity* material = EntityModel::getLinkedEntity(&entity, MaterialLink_t);
        const double ofMaterial =
            material ? material->number(Surface_Emissivity_t / Value_t) : control_.number("Default Emissivity");
        return {valueOf(entity, "Emissivity").value_or(ofMaterial), valueOf(entity, "Solar Reflectance").value_or(0)};
    }

    void finishFace(const Entity& entity, FaceRegion& face)
    {
        Environment* environment = face.attribute<Environment>();
        if (face.has(RegionAttributeType::FixPressure)) { // it shows the ambient air, which is black
            environment->externalHeatTransfer.on = environment->externalHeatTransfer.fromWall = true;
        } else if (face.IsFlowPathMember()) { // what entered equipment as radiation would leave the balance
            face.attach(materialOf({0}));
        } else if (face.has(RegionAttributeType::Friction)) {
            face.attach(materialOf(finishOf(entity)));
            if (environment && entity.is(Wall_t))
                environment->externalHeatTransfer.solarRadiation = entity.isYes("Sunlit");
        } else if (face.IsBlocked() && entity.is(Wall_t)) {
            face.attach(materialOf({.emissivity = 0, .transparent = true}));
            symmetryPlanes_.push_back(&face);
        }
    }

    Material& materialOf(const Finish& finish)
    {
        Material*& material = materials_[finish];
        if (!material) {
            material = &assembly_.addAttribute<Material>("Finish " + std::to_string(materials_.size()));
            material->materialType = Material::Type::Solid;
            material->densityValue = 0;
            material->surfaceEmissivity = static_cast<float>(finish.emissivity);
            material->solarReflectance = static_cast<float>(finish.solarReflectance);
            material->transparentToHeatRadiation = finish.transparent;
        }
        return *material;
    }

    CaseAssembly& assembly_;
    const Entity& control_;
    std::map<Finish, Material*> materials_;
    std::vector<const FaceRegion*> symmetryPlanes_;
};

void buildFinishes(const Part& part, CaseAssembly& assembly)
{
    const Entity& control = part.getEntity();
    if (!radiates(control) && !solvesSun(control) && !solvesComfort(control))
        return;
    Finisher finisher(assembly);
    for (const Part* modelled : modelledParts(assembly.plan.model))
        if (Region* object = assembly.regionOf(modelled->getEntity()))
            finisher.finish(modelled->getEntity(), *object);
    finisher.addMirrors();
}

void planWall(const Part& part, CasePlan&)
{
    const Entity& wall = part.getEntity();
    require(!wall.isYes("Sunlit") || wall[Outside_Coefficient_t].isDefined(),
            "a Sunlit wall needs an Outside Coefficient.");
}

// ---- Comfort at a sensor

void reportSensor(const Part& part, ResultWriter& results)
{
    const Region* site = results.regionOf(part);
    const Sensor* sensor = site ? site->attribute<Sensor>() : nullptr;
    const RadiositySolver& comfort = results.project.GetRadiation().comfort;
    const bool known =
        sensor && comfort.isSolved() && results.project.GetComputationalGridPtr()->isFlowCell(sensor->cellIndex);
    const auto set = [&](const char* result, const Variable& field, double scale) {
        results.setOnce(part, TypeRef(result),
                        known ? std::optional(scale * field.value(sensor->cellIndex)) : std::nullopt);
    };
    constexpr double percent = 0.01;
    set("Radiant Temperature", comfort.radiantTemperature, 1);
    set("PMV", comfort.pmv, 1);
    set("PPD", comfort.ppd, percent);
    set("Draught Risk", comfort.draughtRisk, percent);
}

} // namespace

Translators radiationTranslators()
{
    return {
        {.type = Solution_Control_t, .plan = planControl, .build = buildControl, .report = reportControl},
        {.type = Wall_t, .plan = planWall},
    };
}

Translators surfaceTranslators()
{
    return {
        {.type = TypeRef("Window"), .plan = planWindow, .build = buildWindow, .report = reportWindow},
        {.type = Solution_Control_t, .build = buildFinishes},
        {.type = Sensor_t, .report = reportSensor},
    };
}

} // namespace CFDGenerator
