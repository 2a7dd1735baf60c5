// The analyses of the solved flow: effectiveness indices, zones of influence, exergy, and the checks of the aisles.

#include "Ventrix/Analysis/Analyses.h"

#include "CFDGenerator/AirOpenings.h"
#include "CFDGenerator/CaseAssembly.h"
#include "CFDGenerator/Fingerprint.h"
#include "CFDGenerator/Placement.h"
#include "CFDGenerator/ResultWriter.h"
#include "CFDGenerator/Translators/Families.h"
#include "Ventrix/Analysis/EffectivenessIndices.h"
#include "Ventrix/Attributes/Flow/FixConcentration.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/RegionCoupling.h"
#include "Ventrix/Regions/WeightedMean.h"

#include <numeric>

namespace CFDGenerator {

using namespace Ventrix;

namespace {

using Faces = std::vector<FaceRegion*>;

const TypeRef indicesSwitch("Effectiveness Indices"), zonesSwitch("Zones of Influence"),
    exergySwitch("Calculate Exergy Loss");

bool tracesAir(const Entity& control)
{
    return control.isYes(indicesSwitch) || control.isYes(zonesSwitch);
}

bool isEquipment(const Part& part)
{
    return part.getType() == Cabinet_t || part.getType() == IT_Equipment_t;
}

// ---- The checks

void planControl(const Part& part, CasePlan& plan)
{
    const Entity& control = part.getEntity();
    require(plan.physics.flow || !(tracesAir(control) || control.isYes(exergySwitch)),
            "its analyses need the flow solved.");
    if (control.isYes(exergySwitch))
        plan.needGridKind(GridKind::Structured, control, "asks for the exergy loss");
    require(!plan.isTransient() || !tracesAir(control),
            "effectiveness indices and zones of influence need a steady solve.");
    require(!control.isYes(exergySwitch) || plan.numerics.gridKind == GridKind::Structured,
            "the exergy loss needs the Grid Type Structured.");
}

void planAisle(const Part& part, CasePlan& plan)
{
    bodyOf(part);
    for (const Entity* cooler : part.getEntity().link("Coolers").getEntities())
        require(!cooler->is(Vent_t) || (*cooler)[Flow_Rate_t].isDefined(),
                "a vent among its Coolers has no Flow Rate.");
    if (plan.control->isYes("Capture Indices"))
        plan.needGridKind(GridKind::Structured, part.getEntity(), "has capture indices");
    require(!plan.control->isYes("Capture Indices") ||
                (plan.physics.flow && !plan.isTransient() && plan.numerics.gridKind == GridKind::Structured),
            "its capture indices need a steady solve of the flow, with the Grid Type Structured.");
}

// ---- What the solver needs

/// Tells the solver what each opening is, and at which of them each index releases its tracer.
class OpeningMarker {
public:
    explicit OpeningMarker(CaseAssembly& assembly)
        : assembly_(assembly), forIndices_(assembly.plan.control->isYes(indicesSwitch))
    {
    }

    void mark(const Part& part)
    {
        using enum IndexType;
        Region* object = assembly_.regionOf(part.getEntity());
        AirOpenings openings;
        openings.add(part, object);
        if (isEquipment(part)) {
            const bool isCabinet = part.getType() == Cabinet_t;
            mark(openings.returns, isCabinet ? PartType::Cabinet : PartType::Equipment, {CoolingSupply});
            mark(openings.supplies, isCabinet ? PartType::CabinetExhaust : PartType::EquipmentExhaust,
                 {CoolingReturn, Recirculation});
        } else if (part.getType() == Floor_Grille_t) {
            mark(openings.supplies, PartType::FloorGrille, {});
        } else if (isCooler(part)) {
            mark(openings.supplies, PartType::CoolingUnitSupply, {EquipmentSupply});
            mark(openings.returns, PartType::CoolingUnitReturn, {EquipmentReturn});
        } else if (forIndices_ && openings.supplies.size() == 1 && openings.returns.size() == 1) { // a fan
            passOn(*openings.returns.front(), *openings.supplies.front());
            passOn(*openings.supplies.front(), *openings.returns.front());
        }
    }

private:
    FixConcentration& addSource(IndexType type)
    {
        auto& source = assembly_.addAttribute<FixConcentration>("Index " + std::to_string(static_cast<int>(type)));
        source.concentrationType = static_cast<FixConcentration::Type>(type);
        source.value = 1;
        return source;
    }

    void mark(const Faces& openings, int partType, std::initializer_list<IndexType> releases)
    {
        for (FaceRegion* opening : openings) {
            opening->partType = partType;
            for (const IndexType type : releases)
                if (forIndices_)
                    opening->attach(*(sources_[type] ? sources_[type] : sources_[type] = &addSource(type)));
        }
    }

    void passOn(const FaceRegion& from, FaceRegion& to)
    {
        auto& coupling = assembly_.addAttribute<RegionCoupling>(to.name);
        coupling.coupledRegions = {from.index};
        coupling.weights = {1};
        FixConcentration& source = addSource(IndexType::Any);
        source.option = FixConcentration::Option::Coupled;
        source.couplingIndex = coupling.index;
        to.attach(source);
    }

    CaseAssembly& assembly_;
    const bool forIndices_;
    std::map<IndexType, FixConcentration*> sources_;
};

void buildControl(const Part& part, CaseAssembly& assembly)
{
    const Entity& control = part.getEntity();
    FeatureSettings& features = assembly.project().features();
    const double deadState =
        control.optionalNumber("Dead State Temperature").value_or(assembly.plan.physics.ambientTemperature);
    features.exergyLoss = {.enabled = control.isYes(exergySwitch),
                           .referenceTemperature = static_cast<float>(deadState),
                           .referencePressure = static_cast<float>(control.number("Dead State Pressure"))};
    if (!tracesAir(control))
        return;

    // Air that passes through equipment again and again takes an iteration for each pass.
    constexpr IterationLimits limits{.maxIterations = 100, .terminationCriterion = 1e-6f};
    features.effectiveness = {.on = control.isYes(indicesSwitch), .limits = limits};
    assembly.project().settings().calculateAcuZonesOfInfluence = control.isYes(zonesSwitch);
    OpeningMarker marker(assembly);
    for (const Part* modelled : modelledParts(assembly.plan.model))
        marker.mark(*modelled);
}

// ---- The results

template <class ValueOf>
std::optional<double> meanByFlow(const Faces& openings, ValueOf valueOf)
{
    WeightedMean mean;
    for (const FaceRegion* opening : openings) {
        const auto& values = opening->monitor.values;
        if (const std::optional<double> value = valueOf(*opening))
            mean.add(*value, std::abs(values[Monitor::VolumeInflow]) + std::abs(values[Monitor::VolumeOutflow]));
    }
    return mean.weight > 0 ? std::optional<double>(mean.mean()) : std::nullopt;
}

bool hasRecirculation(const Region* region)
{
    return !region->monitor.flowIndexDataB.empty();
}

void reportIndices(const Part& part, const ResultWriter& results)
{
    const AirOpenings openings = openingsOf(part, results);
    const auto downstream =
        meanByFlow(openings.supplies, [](const Region& supply) { return monitored(supply, Monitor::MeanInflowCic); });
    const auto upstream =
        meanByFlow(openings.returns, [](const Region& intake) { return monitored(intake, Monitor::MeanOutflowCic); });
    results.setOnce(part, TypeRef("Supply Effectiveness"), isEquipment(part) ? upstream : downstream);
    if (part.getType() != Floor_Grille_t)
        results.setOnce(part, TypeRef("Return Effectiveness"), isEquipment(part) ? downstream : upstream);
    if (isEquipment(part))
        results.setOnce(part, TypeRef("Recirculation"), meanByFlow(openings.returns, [](const Region& intake) {
                            return hasRecirculation(&intake) ? std::optional(intake.monitor.flowIndexDataB[0])
                                                             : std::nullopt;
                        }));
}

void reportInfluence(const Part& rack, const Part& unit, const InfluenceZones& zones)
{
    constexpr double leastShare = 1e-4;
    const RegionId source = regionIdOf(unit.getEntity().getID());
    WeightedMean share;
    for (const Part* member : withItsEquipment(rack))
        if (const RegionId object = regionIdOf(member->getEntity().getID()); zones.contains(source, object)) {
            const auto [value, weight] = zones.results.at(source).at(object);
            share.add(value, weight);
        }
    if (share.mean() < leastShare)
        return;
    EntityModel::Attribute& list = rack.getEntity().group(Simulation_Results_t)["Influences"];
    list.setSIValue(static_cast<double>(list.getComposite()->attributes().size() + 1));
    const EntityModel::CompositeAttribute& item = *list.getComposite()->attributes().back()->getComposite();
    item["Cooling Unit"].setValue(unit.getEntity().getName());
    item["Share"].setSIValue(share.mean());
}

void reportZones(const std::vector<const Part*>& parts, const Project& project)
{
    InfluenceZones zones;
    zones.read(project.GetStore().getFileName("influencezones"));
    for (const Part* unit : parts)
        if (unit->getType() == Air_Cooling_Unit_t)
            for (const Part* rack : parts)
                if (isEquipment(*rack))
                    reportInfluence(*rack, *unit, zones);
}

/// Nothing when a cancel has kept it from being calculated.
std::optional<double> totalExergyLoss(const ExergyLossCalculator& exergy)
{
    const std::vector<float>& losses = exergy.exergyLoss.values;
    if (!exergy.isActive() || std::ranges::count(losses, 0.0f) == std::ssize(losses))
        return {};
    return std::accumulate(losses.begin(), losses.end(), 0.0);
}

void reportControl(const Part& control, ResultWriter& results)
{
    const Project& project = results.project;
    results.setOnce(control, TypeRef("Exergy Loss"), totalExergyLoss(project.GetAnalyses().exergy));
    if (project.isTransient())
        return;
    const Part* model = &control;
    while (model->getParent())
        model = model->getParent();
    const std::vector<const Part*> parts = modelledParts(*model);

    // The recirculation is the last index, so it shows that no cancel has cut them short.
    if (std::ranges::any_of(project.GetRegionCntrl().allRegions, hasRecirculation))
        for (const Part* part : parts)
            if (isEquipment(*part) || isCooler(*part))
                reportIndices(*part, results);
    if (project.settings().calculateAcuZonesOfInfluence)
        reportZones(parts, project);
}

} // namespace

Translators analysisTranslators()
{
    return {{.type = Solution_Control_t, .plan = planControl, .build = buildControl, .report = reportControl},
            {.type = TypeRef("Aisle"), .plan = planAisle}};
}

} // namespace CFDGenerator
