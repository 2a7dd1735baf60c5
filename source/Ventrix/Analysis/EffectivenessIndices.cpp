#include "Ventrix/Analysis/EffectivenessIndices.h"

#include "Ventrix/Analysis/TracerRun.h"
#include "Ventrix/Attributes/Flow/FixConcentration.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/RegionCntrl.h"

#include <algorithm>

namespace Ventrix {

namespace {

struct Index {
    IndexType type;
    bool reversed;
    std::vector<int> partTypes;
    /// A volume that has only an attribute for any index holds that one's value; else it holds 0.
    bool takesAnyVolumeValue;
    const char* field = nullptr;
};

std::vector<Index> indices()
{
    using namespace PartType;
    const std::vector intakes{Cabinet, CabinetOpening, Equipment};
    return {{IndexType::CoolingSupply, true, {CoolingUnitSupply, FloorGrille}, true},
            {IndexType::EquipmentSupply, false, intakes, false, equipmentSupplyFieldName},
            {IndexType::CoolingReturn, false, {CoolingUnitReturn}, true},
            {IndexType::EquipmentReturn, true, {CabinetExhaust, CabinetOpening, EquipmentExhaust}, false},
            {IndexType::Recirculation, false, intakes, true, recirculationFieldName}};
}

const FixConcentration* sourceOf(const Region& region, IndexType type)
{
    return region.FindFixConcentration(static_cast<int>(type));
}

/// The tracer does not diffuse through these faces.
void addBarriers(Variable& tracer, const RegionCntrl& regions)
{
    for (FaceRegion* region : regions.faceRegions)
        if (const FixConcentration* source = sourceOf(*region, IndexType::Any);
            source && source->option == FixConcentration::Option::Barrier)
            tracer.addBoundarySource(region, 0, 0, nullptr, nullptr, RegionAttributeType::FixConcentration);
}

void addSources(const Index& index, const Tracer& tracer, const RegionCntrl& regions)
{
    const Variable& marker = tracer.variable();
    tracer.addInflows([&](const FaceRegion& region) {
        const FixConcentration* own = sourceOf(region, index.type);
        const FixConcentration* source = own ? own : sourceOf(region, IndexType::Any);
        return source ? source->fixedValue(marker) : 0;
    });
    for (const VolumeRegion* volume : regions.volumeRegions)
        if (const FixConcentration* own = sourceOf(*volume, index.type))
            tracer.hold(volume->cells, own->fixedValue(marker));
        else if (const FixConcentration* any = sourceOf(*volume, IndexType::Any))
            tracer.hold(volume->cells, index.takesAnyVolumeValue ? any->fixedValue(marker) : 0);
}

void storeResults(const Index& index, const Tracer& tracer, ModelContext& project)
{
    if (Variable* field = index.field ? project.findVariable(index.field) : nullptr; field && field->hasField())
        field->visitValues([&](auto values) { std::ranges::copy(tracer.variable().values, values.begin()); });

    // A composite is passed over even with a listed part type. The indices are those of the openings, to which the
    // model's translator gives these part types, and the results take each object's from its openings, weighed by
    // their flows: a mean over the composite would cost a reduction over the processes and be read by nothing.
    for (Region* region : project.GetRegionCntrl().allRegions) {
        if (region->asComposite() || std::ranges::count(index.partTypes, region->partType) == 0)
            continue;
        const float share = tracer.measure(*region).values[Monitor::MeanOutflowCic];
        Monitor& monitor = region->monitor;
        if (index.type == IndexType::Recirculation) {
            monitor.resizeFlowIndexData(1);
            monitor.flowIndexDataB[0] = share;
        } else {
            monitor.values[index.reversed ? Monitor::MeanInflowCic : Monitor::MeanOutflowCic] = share;
        }
    }
}

} // namespace

void calculateEffectivenessIndices(SolutionMatrix& matrix, const IterationLimits& limits, Tools::ToolProgress* progress)
{
    ModelContext& project = matrix.GetProject();
    if (TracerRun::isCancelled(project))
        return;
    const std::vector<Index> all = indices();
    const RegionCntrl& regions = project.GetRegionCntrl();
    TracerRun run(matrix, progress, limits, {"EffectivenessIndices", "Calculating effectiveness indices..."},
                  static_cast<int>(all.size()));
    addBarriers(run.tracer.variable(), regions);
    for (const Index& index : all) {
        if (!run.solveNext(index.reversed, [&] { addSources(index, run.tracer, regions); }))
            return;
        storeResults(index, run.tracer, project);
    }
}

} // namespace Ventrix
