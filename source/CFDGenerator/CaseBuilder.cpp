#include "CFDGenerator/CaseBuilder.h"

#include "CFDGenerator/Overlaps.h"
#include "CFDGenerator/SolverSettings.h"
#include "Foundation/Text/Strings.h"
#include "Ventrix/Attributes/Flow/Blockage.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/Friction.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <algorithm>

namespace CFDGenerator {

using namespace Ventrix;

namespace {

/// Over °C, for a resistivity that is linear in the temperature, as far as that keeps it well above zero.
Curve conductivityFactors(double resistivityCoefficient)
{
    constexpr int reference = 20, coldest = -100, hottest = 1000, step = 5;
    constexpr double leastResistivity = 0.1;
    Curve factors;
    for (int temperature = coldest; temperature <= hottest; temperature += step)
        if (const double resistivity = 1 + resistivityCoefficient * (temperature - reference);
            resistivity > leastResistivity)
            factors.append(static_cast<float>(temperature), static_cast<float>(1 / resistivity));
    return factors;
}

ComputationalGrid& installGrid(Project& project, const GridLayout& layout, GridKind kind)
{
    std::unique_ptr<ComputationalGrid> grid = buildGrid(layout, kind);
    ComputationalGrid& installed = *grid;
    project.SetComputationalGrid(std::move(grid));
    return installed;
}

void describeFluid(Material& material, const Fluid& fluid)
{
    material.densityValue = static_cast<float>(fluid.density);
    material.viscosity.baseValue = static_cast<float>(fluid.viscosity);
    material.specificHeat.baseValue = static_cast<float>(fluid.specificHeat);
    material.setThermalConductivityValue(static_cast<float>(fluid.conductivity));
    material.expansivity = static_cast<float>(fluid.expansivity);
}

/// The store's files take a name as the rest of its line.
std::string storableName(std::string name)
{
    std::ranges::replace_if(
        name, [](char c) { return c == '\n' || c == '\r'; }, ' ');
    const std::string_view trimmed = Utilities::trim(name);
    return trimmed.empty() ? "Unnamed" : std::string(trimmed);
}

} // namespace

CaseBuilder::CaseBuilder(const ProjectData::ProjectStore& store, const GridLayout& layout, const Physics& physics,
                         const Numerics& numerics)
    : project_(std::make_unique<Project>(store)), grid_(installGrid(*project_, layout, numerics.gridKind)),
      cutter_(grid_), bodyCells_(grid_.cellCount()), hollowCells_(grid_.cellCount()),
      current_(&project_->GetRegionCntrl().topRegion())
{
    current_->SetName(storableName(store.getName()));
    current_->index = 0;
    describeFluid(addAttribute<Material>("Fluid"), physics.fluid); // the first material fills every cell
    blockage_ = &addAttribute<Blockage>("Blockage");
    friction_ = &addAttribute<Friction>("Smooth");
    setUpSolver(*project_, physics, numerics);
}

CaseBuilder::~CaseBuilder() = default;

AttributeLists& CaseBuilder::attributes()
{
    return project_->attributes();
}

Variable& CaseBuilder::variable(std::string_view name)
{
    Variable* found = project_->findVariable(name);
    if (!found)
        throw std::runtime_error("The case does not solve for " + std::string(name) + ".");
    return *found;
}

// ---- Regions and attributes

Label CaseBuilder::asObject(Label label)
{
    if (label.id == RegionId{})
        label.id = {-1, ++objectCount_};
    return label;
}

/// Regions are added depth first, which is the order in which the solver numbers them.
void CaseBuilder::place(std::unique_ptr<Region> region, const Label& label, Identity identity)
{
    if (!current_)
        throw std::logic_error("The case has been written: " + label.name + " cannot be added.");
    const bool inherits = identity == Identity::PartOfObject && label.id == RegionId{} && current_->index != 0;
    region->regionId = inherits ? current_->regionId : asObject(label).id;
    region->SetName(storableName(label.name));
    region->partType = label.partType;
    region->parent = current_;
    if (!region->asComposite() && region->GetNumberOfLocalItems() == 0)
        throw std::runtime_error(region->pathName() + " gets no " + (region->asFace() ? "face" : "cell") +
                                 " of the grid: it lies outside, or is too small for the cells around it.");
    region->index = regionCount_++;
    current_->AddMember(std::move(region));
}

CompositeRegion& CaseBuilder::fillComposite(const Label& label, Identity identity,
                                            const std::function<void()>& addMembers)
{
    auto owned = std::make_unique<CompositeRegion>();
    CompositeRegion& composite = *owned;
    place(std::move(owned), label, identity);
    CompositeRegion* const outer = std::exchange(current_, &composite);
    try {
        addMembers();
    } catch (...) {
        current_ = outer;
        throw;
    }
    current_ = outer;
    return composite;
}

CompositeRegion& CaseBuilder::addComposite(const Label& label, const std::function<void()>& addMembers)
{
    return fillComposite(label, Identity::OwnObject, addMembers);
}

CompositeRegion& CaseBuilder::addPart(const Label& label, const std::function<void()>& addMembers)
{
    return fillComposite(label, Identity::PartOfObject, addMembers);
}

FaceRegion& CaseBuilder::addFaces(const Label& label, std::span<const FaceSide> faces)
{
    auto owned = std::make_unique<FaceRegion>();
    FaceRegion& region = *owned;
    for (const auto [face, cell] : faces)
        region.AddFace(face, cell);
    if (!std::ranges::is_sorted(region.faces))
        region.SortByFace();
    place(std::move(owned), label, Identity::PartOfObject);
    return region;
}

VolumeRegion& CaseBuilder::addVolume(const Label& label, std::vector<int> cells)
{
    if (!std::ranges::is_sorted(cells))
        std::ranges::sort(cells);
    auto owned = std::make_unique<VolumeRegion>(std::string(), std::move(cells));
    VolumeRegion& region = *owned;
    place(std::move(owned), label, Identity::PartOfObject);
    return region;
}

Environment& CaseBuilder::attachEnvironment(Region& region)
{
    Environment& environment = attributes().add(Environment::create(region.name, *project_));
    environment.regionId = region.regionId;
    for (const Variable* solved : project_->GetVariableCntrl().variables)
        environment.entries[solved->index].initialValue = solved->initialValue;
    region.attach(environment);
    return environment;
}

Material& CaseBuilder::material(const SolidMaterial& solid)
{
    Material*& material = materials_[solid];
    if (!material) {
        material = &addAttribute<Material>("Solid " + std::to_string(materials_.size()));
        material->materialType = Material::Type::Solid;
        material->densityValue = static_cast<float>(solid.density);
        material->specificHeat.baseValue = static_cast<float>(solid.specificHeat);
        material->setThermalConductivityValue(static_cast<float>(solid.conductivity));
        material->electricalConductivity.baseValue = static_cast<float>(solid.electricalConductivity);
        if (solid.electricalConductivity > 0 && solid.resistivityCoefficient != 0)
            material->electricalConductivity.setCurvePoints(conductivityFactors(solid.resistivityCoefficient),
                                                            attributes());
        if (solid.axisConductivities) {
            AnisotropicThermalConductivity tensor;
            for (int axis = 0; axis < 3; ++axis)
                tensor.components[axis][axis] = tensor.orthotropicComponents[axis] =
                    static_cast<float>((*solid.axisConductivities)[axis]);
            material->setThermalConductivity(tensor);
        }
    }
    return *material;
}

// ---- The run

void CaseBuilder::setTransient(double totalTime, double timeStep, int saveEvery)
{
    if (!(timeStep > 0 && totalTime >= timeStep))
        throw std::runtime_error("A transient case needs a positive time step within its total time.");
    TransientCntrl& transient = project_->GetTransientCntrl();
    transient.SetTransient(true);
    transient.SetUniformTimeSteps(totalTime, timeStep);
    transient.SetOutputsAt(0); // a run that is cancelled early continues from here
    for (int step = saveEvery; step > 0 && step < transient.GetLastTimeStep(); step += saveEvery)
        transient.SetOutputsAt(step);
    transient.SetOutputsAt(transient.GetLastTimeStep());
}

void CaseBuilder::setInitialField(std::string_view name, const std::function<double(const Point&)>& valueAt)
{
    Variable& field = variable(name);
    auto* component = dynamic_cast<VelocityComponent*>(&field);
    for (int cell = 0; cell < grid_.cellCount(); ++cell) {
        if (component) {
            field.setValue(cell, valueAt(grid_.cellFaceCentre(cell, field.direction, highSide)));
            if (!component->otherValues.empty())
                component->otherValues[cell] =
                    static_cast<float>(valueAt(grid_.cellFaceCentre(cell, field.direction, lowSide)));
        } else {
            field.setValue(cell, valueAt(grid_.cellCentre(cell)));
        }
    }
}

void CaseBuilder::addExport(std::string_view format)
{
    if (!project_->features().converters.add(format))
        throw std::runtime_error("There is no export format " + std::string(format) + ".");
}

void CaseBuilder::finish(const std::function<void(Ventrix::Project&)>& beforeFalseTimeSteps)
{
    if (std::exchange(current_, nullptr)) {
        project_->PrepareRegions();
        RegionCntrl& regions = project_->GetRegionCntrl();
        if (std::ssize(regions.allRegions) != regionCount_)
            throw std::logic_error("Regions were added past the case builder, so the numbers it gave out are wrong.");
        settleOverlaps(regions, grid_);
        dropCoveredHybridCells();
        regions.updateRegionSizes();
        if (beforeFalseTimeSteps)
            beforeFalseTimeSteps(*project_);
        chooseFalseTimeSteps(*project_);
        adaptToSolids(*project_);
    }
}

void CaseBuilder::write()
{
    finish();
    project_->Write();
    writeMovingSurfaces();
    buildHybridCells();
}

} // namespace CFDGenerator
