// Finds the air spaces of a model, what bounds each, and which of them are linked.

#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/BoundaryFields.h"
#include "Ventrix/Regions/ConnectedModels.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/RegionCoupling.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Store/ProjectStore.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <algorithm>

namespace Ventrix {

namespace {

using Type = RegionAttributeType;

CompositeRegion* grandparentOf(const Region& region)
{
    return region.parent ? region.parent->parent : nullptr;
}

/// The face regions with a fixed flow that the region's coupled flow follows.
std::vector<FaceRegion*> coupledFlowsOf(const FaceRegion& region, const ModelContext& project)
{
    std::vector<FaceRegion*> partners;
    const FixFlow* flow = region.attribute<FixFlow>();
    if (!flow || flow->option != FixFlowOption::Coupling)
        return partners;
    if (const auto* coupling = project.find<RegionCoupling>(flow->couplingIndex))
        for (const int number : coupling->coupledRegions)
            if (Region* partner = project.findRegion(number);
                partner && partner->asFace() && partner->has(Type::FixFlow))
                partners.push_back(partner->asFace());
    return partners;
}

bool followsCurve(const FaceRegion& region)
{
    const FixFlow* flow = region.attribute<FixFlow>();
    return flow && flow->followsCurve();
}

bool isControllerDrivenFlow(const FaceRegion& region)
{
    const auto hasOption = [](const FaceRegion* face, FixFlowOption option) {
        const FixFlow* flow = face->attribute<FixFlow>();
        return flow && flow->option == option;
    };
    const auto isControlled = [&](const FaceRegion* face) { return hasOption(face, FixFlowOption::Controller); };
    const CompositeRegion* object = grandparentOf(region);
    if (!hasOption(&region, FixFlowOption::Coupling) || !object || !object->IsSupplyReturnPath())
        return isControlled(&region);
    std::vector<FaceRegion*> faces;
    object->CollectFaceRegions(faces, true);
    return std::ranges::any_of(faces, isControlled);
}

bool isSideOfTwoSidedDevice(const FaceRegion& region)
{
    const CompositeRegion* device = grandparentOf(region);
    return device && device->IsDeviceResistancePath() &&
           (region.parent == device->supplyComposite() || region.parent == device->returnComposite());
}

const EnvironmentEntry* temperatureEntryOf(const Region& region)
{
    const Environment* environment = region.attribute<Environment>();
    return environment ? environment->entryFor(VariableNames::temperature) : nullptr;
}

bool isRemovable(const SolutionRegionCntrl& control, const SolutionRegion& region)
{
    return region.isPassive() && !(control.keepHeatFluxRegions && region.hasHeatFlux);
}

/// The steps of `createFlowSolutionRegions`, with each cell's region as their shared state.
class FlowRegionFinder {
public:
    explicit FlowRegionFinder(SolutionRegionCntrl& control)
        : control_(control), spaces_(control.solutionRegions), project_(*control.project),
          grid_(*project_.GetComputationalGridPtr()), regions_(project_.GetRegionCntrl()),
          solvesFlow_(project_.GetVariableCntrl().velocity[0] != nullptr),
          solvesHeat_(project_.findVariable(VariableNames::temperature) != nullptr)
    {
    }

    void run()
    {
        createRegions();
        if (spaces_.empty())
            return;
        findPressureDependentFlows();
        setIndicators();
        if (control_.useMultipleReferenceTemperatures)
            setReferenceTemperatures();
        // Sealed air still passes heat between the solids around it, by conduction and, with gravity, by convection:
        // where the heat is solved it stays in the solve, as a sealed space with a heat source of its own does.
        if (solvesFlow_ && !solvesHeat_ && control_.removePassiveRegions && spaces_.size() != 1)
            removeSealedSpaces();
        for (std::size_t i = 0; i < spaces_.size(); ++i)
            spaces_[i]->number = static_cast<int>(i);
        findClusters();
        // Every heated space that stays stagnant is reported, also where removal was asked for: with the heat solved,
        // sealed air is kept (above), and the warning is its user's only sign of it.
        if (solvesFlow_ && spaces_.size() > 1)
            reportStagnantHeatedSpaces();
        if (control_.useMultipleReferenceTemperatures)
            shareReferenceTemperatures();
    }

private:
    using Links = std::vector<std::set<int>>;

    /// The region of the first flow cell, or -1.
    int spaceOf(const FaceRegion& region) const
    {
        const int cell = region.FirstFlowCell();
        return cell < 0 ? -1 : spaceOfCell_[cell];
    }

    template <class Visit>
    void forEachSpaceAt(std::span<const int> cells, Visit visit) const
    {
        for (const int cell : cells)
            if (spaceOfCell_[cell] >= 0)
                visit(*spaces_[spaceOfCell_[cell]]);
    }

    void createRegions()
    {
        std::vector<int> sizes;
        grid_.labelFlowComponents(sizes, spaceOfCell_);
        for (const int size : sizes) {
            spaces_.push_back(std::make_unique<SolutionRegion>(size));
            spaces_.back()->number = static_cast<int>(spaces_.size()) - 1;
        }
        for (int cell = 0; cell < std::ssize(spaceOfCell_); ++cell)
            if (spaceOfCell_[cell] >= 0)
                spaces_[spaceOfCell_[cell]]->cells.push_back(cell);
    }

    /// A fan ties the pressure of its space to the outside, or to that of the space at its other end.
    void findPressureDependentFlows()
    {
        std::set<const FaceRegion*> linked;
        for (const FaceRegion* region : regions_.fixedFlowFaceRegions) {
            const int space = spaceOf(*region);
            if (space < 0 || linked.contains(region))
                continue;
            for (const FaceRegion* partner : coupledFlowsOf(*region, project_))
                if (const int other = spaceOf(*partner); followsCurve(*partner) && other >= 0 && other != space)
                    linked.insert({region, partner});
            if (const CompositeRegion* object = grandparentOf(*region);
                followsCurve(*region) && object && !object->IsSupplyReturnPath())
                linked.insert(region);
        }
        for (const FaceRegion* region : linked)
            forEachSpaceAt(region->cells, [](SolutionRegion& space) { space.hasPressureDependentFlow = true; });
    }

    void setIndicators()
    {
        for (const FaceRegion* region : regions_.faceRegions) {
            const bool hasFlow = region->has(Type::FixFlow), hasPressure = region->has(Type::FixPressure);
            const EnvironmentEntry* temperature = temperatureEntryOf(*region);
            const bool heatFlux =
                !hasFlow && !hasPressure && temperature && temperature->option != EnvironmentEntry::Option::Value;
            const bool uncontrolled = region->HasFlowAttribute() && !isControllerDrivenFlow(*region);
            forEachSpaceAt(region->cells, [&](SolutionRegion& space) {
                space.hasFixFlow |= hasFlow;
                space.hasFixPressure |= hasPressure;
                space.hasHeatFlux |= heatFlux;
                space.hasControlledFlow &= !uncontrolled;
            });
        }
        for (const VolumeRegion* region : regions_.volumeRegions)
            if (const Heat* heat = region->attribute<Heat>(); heat && heat->value != 0)
                forEachSpaceAt(region->cells, [](SolutionRegion& space) { space.hasHeatFlux = true; });
        // The sides of a zoom-in fix the air that crosses them, as fixed flows do: the space is no sealed one, whose
        // pressure is held at a cell, but one whose level floats, and the balance of its flows makes up the air that
        // the sides' values leave unbalanced, as those of a coarser source do. Taken as sealed, a box on cells of half
        // its source's, fed on five sides, let 0.46 % more air leave than enter, which no pressure could make up: its
        // solve stalled at 1.85 times its stop, its heat 4.5 % open.
        for (const BoundaryFields& boundary : project_.GetBoundaryFields())
            forEachSpaceAt(boundary.cells, [](SolutionRegion& space) { space.hasFixFlow = true; });
    }

    /// The temperature of a space's coldest opening, else the project's.
    void setReferenceTemperatures()
    {
        std::vector<std::optional<float>> coldest(spaces_.size());
        for (const FaceRegion* region : regions_.fixedFlowFaceRegions)
            if (const EnvironmentEntry* entry = temperatureEntryOf(*region); entry && !region->has(Type::FixFlow)) {
                const float temperature = entry->value().value_or(0);
                forEachSpaceAt(region->cells, [&](const SolutionRegion& space) {
                    coldest[space.number] = std::min(coldest[space.number].value_or(temperature), temperature);
                });
            }
        for (const auto& space : spaces_)
            space->referenceTemperature = coldest[space->number].value_or(project_.referenceTemperature());
    }

    void shareReferenceTemperatures()
    {
        for (const std::vector<int>& cluster : control_.clusters) {
            if (std::ranges::none_of(cluster, [&](int number) { return spaces_[number]->hasFixPressure; }))
                continue;
            float coldest = spaces_[cluster.front()]->referenceTemperature;
            for (const int number : cluster)
                coldest = std::min(coldest, spaces_[number]->referenceTemperature);
            for (const int number : cluster)
                spaces_[number]->referenceTemperature = coldest;
        }
    }

    void removeSealedSpaces()
    {
        for (const auto& space : spaces_)
            if (isRemovable(control_, *space))
                for (const int cell : space->cells)
                    grid_.dummyCells().set(cell);
        control_.removePassiveSolutionRegions();
        std::ranges::fill(spaceOfCell_, -1);
        for (int number = 0; number < std::ssize(spaces_); ++number)
            for (const int cell : spaces_[number]->cells)
                spaceOfCell_[cell] = number;
    }

    std::set<int> spacesOfFixedFlows(const CompositeRegion& side) const
    {
        std::set<int> numbers;
        for (const auto& member : side.GetMembers())
            if (const FaceRegion* face = member->asFace(); face && face->has(Type::FixFlow))
                forEachSpaceAt(face->cells, [&](const SolutionRegion& space) { numbers.insert(space.number); });
        return numbers;
    }

    void findClusters()
    {
        Links all(spaces_.size()), pressure(spaces_.size()), coupled(spaces_.size());
        const auto link = [](Links& links, int a, int b) {
            if (a >= 0 && b >= 0 && a != b) {
                links[a].insert(b);
                links[b].insert(a);
            }
        };
        for (const FaceRegion* region : regions_.fixedFlowFaceRegions)
            for (const FaceRegion* partner : coupledFlowsOf(*region, project_)) {
                link(coupled, spaceOf(*region), spaceOf(*partner));
                if (followsCurve(*partner))
                    link(pressure, spaceOf(*region), spaceOf(*partner));
            }
        for (const CompositeRegion* device : regions_.compositeRegions) {
            if (!device->IsDeviceResistancePath())
                continue;
            const std::set<int> returnSpaces = spacesOfFixedFlows(*device->returnComposite());
            for (const int a : spacesOfFixedFlows(*device->supplyComposite()))
                for (const int b : returnSpaces)
                    for (Links* links : {&all, &pressure, &coupled})
                        link(*links, a, b);
        }
        for (const auto& boundaries : pressureLinkedBoundaries(regions_.flowNetworkFaceRegions)) {
            int anchor = -1;
            for (const FaceRegion* boundary : boundaries) {
                const int space = spaceOf(*boundary);
                if (space < 0)
                    continue;
                spaces_[space]->has1DPressureLink |=
                    networkConnectionOf(*boundary, Type::FlowNetwork)->feelsAnotherPressure();
                anchor = anchor < 0 ? space : anchor;
                link(all, anchor, space);
                link(pressure, anchor, space);
            }
        }
        control_.clusters = buildClusters(all);
        control_.pressureLinkClusters = buildClusters(pressure);
        control_.couplingClusters = buildClusters(coupled);
    }

    void reportStagnantHeatedSpaces()
    {
        const Clusters& clusters = control_.pressureLinkClusters;
        for (std::size_t k = 0; k < clusters.size(); ++k)
            for (const int number : clusters[k])
                if (spaces_[number]->isPassive() && spaces_[number]->hasHeatFlux)
                    project_.AddModelError({.message = "Stagnant Flow Solution Region With Heat",
                                            .details = "( Solution region " + std::to_string(k + 1) + " )",
                                            .severity = ProjectError::Severity::Warning});
    }

    SolutionRegionCntrl& control_;
    std::vector<std::unique_ptr<SolutionRegion>>& spaces_;
    ModelContext& project_;
    ComputationalGrid& grid_;
    const RegionCntrl& regions_;
    const bool solvesFlow_, solvesHeat_;
    std::vector<int> spaceOfCell_; ///< -1 outside the air
};

/// For each coupling cluster, the first fluid other than the project's own that a flow boundary brings; else null.
std::vector<Material*> fluidsOfClusters(const SolutionRegionCntrl& control)
{
    ModelContext& project = *control.project;
    std::vector<Material*> fluids(control.couplingClusters.size());
    std::vector<int> clusterOfCell(project.GetComputationalGridPtr()->cellCount(), -1);
    for (int k = 0; k < std::ssize(fluids); ++k)
        for (const int number : control.couplingClusters[k])
            for (const int cell : control.solutionRegions[number]->cells)
                clusterOfCell[cell] = k;
    for (const FaceRegion* region : project.GetRegionCntrl().fixedFlowFaceRegions)
        if (const Environment* environment = region->attribute<Environment>();
            environment && environment->material != project.firstMaterial())
            for (const int cell : region->cells)
                if (const int k = clusterOfCell[cell]; k >= 0 && !fluids[k])
                    fluids[k] = environment->material;
    return fluids;
}

} // namespace

Clusters buildClusters(const std::vector<std::set<int>>& links)
{
    Clusters clusters;
    std::vector<bool> reached(links.size());
    for (int first = 0; first < std::ssize(links); ++first) {
        if (reached[first])
            continue;
        reached[first] = true;
        std::vector<int>& cluster = clusters.emplace_back(1, first);
        for (std::size_t next = 0; next < cluster.size(); ++next)
            for (const int neighbour : links[cluster[next]])
                if (!reached[neighbour]) {
                    reached[neighbour] = true;
                    cluster.push_back(neighbour);
                }
        std::ranges::sort(cluster);
    }
    return clusters;
}

void SolutionRegionCntrl::createFlowSolutionRegions()
{
    enabled = true;
    clearSolutionRegions();
    if (!project)
        throw std::runtime_error("Please attach valid project! Failed to create flow solution regions!\n");
    FlowRegionFinder(*this).run();
    findPressureReferenceCells();
    if (writeRegionSummary)
        writeRegionSummaryFile(project->GetStore().getFileName("flowregionsummary"));
}

void SolutionRegionCntrl::removePassiveSolutionRegions()
{
    std::erase_if(solutionRegions, [&](const auto& region) { return isRemovable(*this, *region); });
}

void SolutionRegionCntrl::markUncoveredFlowCells()
{
    ComputationalGrid& grid = *project->GetComputationalGridPtr();
    BitSet covered(grid.cellCount());
    for (const auto& region : solutionRegions)
        for (const int cell : region->cells)
            covered.set(cell);
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        if (grid.isFlowCell(cell) && !covered[cell])
            grid.dummyCells().set(cell);
}

void SolutionRegionCntrl::assignClusterMaterials()
{
    std::vector<Material*>& cellMaterials = project->GetSolutionMatrix()->ChangeCellMaterials();
    const std::vector<Material*> fluids = fluidsOfClusters(*this);
    for (std::size_t k = 0; k < fluids.size(); ++k) {
        if (!fluids[k])
            continue;
        for (const int number : couplingClusters[k]) {
            solutionRegions[number]->materialNumber = fluids[k]->index;
            for (const int cell : solutionRegions[number]->cells)
                cellMaterials[cell] = fluids[k];
        }
    }

    const auto takeFluidOfCell = [&](const FaceRegion& region) -> Material* {
        Environment* environment = region.attribute<Environment>();
        const int cell = region.FirstFlowCell();
        return environment && cell >= 0 ? environment->material = cellMaterials[cell] : nullptr;
    };
    const RegionCntrl& regions = project->GetRegionCntrl();
    for (const FaceRegion* region : regions.fixedFlowFaceRegions)
        if (const FixFlow* flow = region->attribute<FixFlow>(); flow && flow->option == FixFlowOption::Coupling)
            if (Material* fluid = takeFluidOfCell(*region))
                for (const FaceRegion* partner : coupledFlowsOf(*region, *project))
                    if (Environment* environment = partner->attribute<Environment>())
                        environment->material = fluid;
    for (const FaceRegion* region : regions.faceRegions)
        if (region->has(Type::FixPressure) || isSideOfTwoSidedDevice(*region))
            takeFluidOfCell(*region);
}

} // namespace Ventrix
