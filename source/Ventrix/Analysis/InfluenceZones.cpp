#include "Ventrix/Analysis/InfluenceZones.h"

#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Zip/InputFile.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Analysis/TracerRun.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Monitors/VariableModifier.h"
#include "Ventrix/Regions/Objects/PathMeans.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Store/ProjectFileHeader.h"

#include <cmath>
#include <set>

namespace Ventrix {

namespace {

constexpr const char* fileType = "InfluenceZones";
constexpr int fileVersion = 1;

bool belongsTo(const Region* region, const RegionId& object)
{
    return region && (region->regionId == object || belongsTo(region->parent, object));
}

void addSources(const RegionId& source, const Tracer& tracer, const RegionCntrl& regions)
{
    NullVariableModifier plain(&tracer.variable());
    Mpi::Reduction reduction;
    std::map<const Region*, PathMeans> intakes;
    for (const CompositeRegion* object : regions.compositeRegions)
        if (object->IsSupplyReturnPath() || object->IsDeviceResistancePath())
            intakes.try_emplace(object, *object, plain, intakeByMass, reduction);
    reduction.run();

    // The air that an object's supply gives back is what its returns took in, by mass. The object is found as the
    // parent's parent of the supply, as supplies lie in the object's part of supplies; the paths of supply and return
    // and those of a device's resistance are the objects that pass their air on. Each is summed once, in one reduction
    // over the processes before the inflows are visited, so that every process reduces alike whatever faces it holds.
    tracer.addInflows([&](const FaceRegion& region) -> float {
        if (region.partType == PartType::CoolingUnitSupply)
            return belongsTo(&region, source) ? 1 : 0;
        const auto intake = intakes.find(region.parent ? region.parent->parent : nullptr);
        return intake != intakes.end() ? intake->second.overall().value : 0;
    });
}

template <class T>
T readValue(std::istream& in)
{
    T value{};
    if (!CustomStreams::readBinary(in, value))
        throw std::runtime_error("Error reading zones of influence!\n");
    return value;
}

std::size_t readCount(std::istream& in)
{
    return CustomStreams::checkedCount(in, readValue<std::int32_t>(in), "zones of influence!");
}

} // namespace

void InfluenceZones::calculate(std::span<const RegionId> sources, SolutionMatrix& matrix, const IterationLimits& limits,
                               Tools::ToolProgress* progress)
{
    // Cleared even when a cancel leaves the analysis out, so that the file written after it holds no zones of an
    // earlier flow.
    clear();
    if (TracerRun::isCancelled(matrix.GetProject()))
        return;
    const RegionCntrl& regions = matrix.GetProject().GetRegionCntrl();
    // A unit listed twice is solved once, and the units go in key order, the order of the results: the steps in
    // "aaprogress" count the units that are solved, and the total is theirs.
    const std::set<RegionId> units(sources.begin(), sources.end());
    TracerRun run(matrix, progress, limits, {fileType, "Calculating zones of influence ..."},
                  static_cast<int>(units.size()));
    for (const RegionId& unit : units) {
        if (!run.solveNext(false, [&] { addSources(unit, run.tracer, regions); }))
            return;
        for (Region* region : regions.allRegions)
            if (region->partType == PartType::Cabinet || region->partType == PartType::Equipment) {
                const Monitor air = run.tracer.measure(*region);
                accumulate(unit, region->regionId, air.values[Monitor::MeanOutflowCic],
                           std::abs(air.values[Monitor::VolumeOutflow]));
            }
    }
}

bool InfluenceZones::contains(const RegionId& source, const RegionId& object) const
{
    const auto zone = results.find(source);
    return zone != results.end() && zone->second.contains(object);
}

void InfluenceZones::accumulate(const RegionId& source, const RegionId& object, float value, float weight)
{
    Entry& entry = results[source][object];
    if (entry.weight > 0)
        entry = {(entry.weight * entry.value + weight * value) / (entry.weight + weight), entry.weight + weight};
    else
        entry = {value, weight};
}

bool InfluenceZones::write(const std::string& path) const
{
    using CustomStreams::writeBinary;
    FileSystem::OutputFile file(path);
    ProjectFileHeader{fileType, fileVersion, HeaderForm::Binary}.write(file);
    writeBinary(file, static_cast<std::int32_t>(results.size()));
    for (const auto& [source, entries] : results) {
        writeBinary(file, source);
        writeBinary(file, static_cast<std::int32_t>(entries.size()));
        for (const auto& [object, entry] : entries) {
            writeBinary(file, object);
            writeBinary(file, entry);
        }
    }
    return file && file.tryCommit();
}

void InfluenceZones::read(const std::string& path)
{
    clear();
    FileSystem::InputFile file(path);
    if (!file)
        return;
    if (ProjectFileHeader::readVersion(file, fileType, HeaderForm::Binary) != fileVersion)
        throw std::runtime_error("Error reading zones of influence!\n");
    for (std::size_t sources = readCount(file); sources > 0; --sources) {
        auto& entries = results[readValue<RegionId>(file)];
        for (std::size_t count = readCount(file); count > 0; --count) {
            const auto object = readValue<RegionId>(file);
            entries[object] = readValue<Entry>(file);
        }
    }
}

} // namespace Ventrix
