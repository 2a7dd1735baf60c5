#include "Ventrix/Export/ConvectiveHtcOutput.h"

#include "Foundation/Text/Xml.h"
#include "Ventrix/Attributes/Controls/TransientCntrl.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Heat/Terminal.h"
#include "Ventrix/Export/DataConverter.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Regions/ThermalMonitorData.h"
#include "Ventrix/Store/ProjectFileHeader.h"
#include "Ventrix/Store/ProjectStore.h"
#include "Ventrix/Variables/Variable.h"
#include "Ventrix/Variables/VariableNames.h"

#include <fmt/core.h>

#include <istream>

namespace Ventrix {
namespace {

constexpr const char* fileType = "ConvectiveHTC";
constexpr int fileVersion = 3;

struct SurfaceSums {
    double area = 0, weightedTemperature = 0, convection = 0, conduction = 0, radiation = 0;
};

/// W/m² that a hollow body gives to the air beside this surface of it. Nothing is conducted through such faces.
float releasedFlux(const FaceRegion& region)
{
    const bool ofObject = !region.has(RegionAttributeType::Heat) && region.parent && region.parent->HasSurfaceHeat();
    const Heat* heat = ofObject ? region.parent->attribute<Heat>() : region.attribute<Heat>();
    const float area = ofObject ? region.parent->HeatedSurfaceArea() : region.flowCellArea;
    return heat && heat->dataType == HeatDataType::HeatLoad && area > 0 ? heat->appliedValue / area : 0;
}

/// Measures the blocking surfaces, one cluster of air spaces after the other.
class HtcMeter {
public:
    HtcMeter(ModelContext& model, const Variable& temperature) : model_(model), temperature_(temperature) {}

    ConvectiveHtcOutput::Table measure(std::span<const int> cluster)
    {
        markCells(cluster, true);
        std::vector<SurfaceSums> sums(regions_.size());
        Mpi::Reduction reduction;
        for (std::size_t i = 0; i < regions_.size(); ++i) {
            SurfaceSums& s = sums[i] = sumFaces(*regions_[i]);
            reduction.sum(s.area, s.weightedTemperature, s.convection, s.conduction, s.radiation);
        }
        reduction.run();

        ConvectiveHtcOutput::Table table;
        for (std::size_t i = 0; i < regions_.size(); ++i)
            if (sums[i].area > 0) {
                table[regions_[i]->index] = recordOf(*regions_[i], sums[i]);
                recorded_.insert(regions_[i]);
            }
        markCells(cluster, false);
        return table;
    }

private:
    void markCells(std::span<const int> cluster, bool marked)
    {
        for (const int number : cluster)
            grid_.setCellsMarked(model_.GetSolutionRegionCntrl().solutionRegions[number]->cells, marked);
    }

    bool isInCluster(int cell) const { return grid_.isFlowCell(cell) && grid_.isCellMarked(cell); }

    SurfaceSums sumFaces(const FaceRegion& region) const
    {
        const auto* terminal = region.attribute<Terminal>();
        const bool withConduction = terminal && terminal->includeHeatConduction && !recorded_.contains(&region);
        const bool countsIntoCell = intoOwnCell_.contains(&region);
        const float released = releasedFlux(region);

        SurfaceSums sums;
        for (int i = 0; i < region.size(); ++i) {
            const int face = region.faces[i], cell = region.cells[i];
            const bool inAir = isInCluster(cell);
            if (grid_.isHaloCell(cell) || !(inAir || (withConduction && !grid_.isFlowCell(cell))))
                continue;
            const float area = grid_.faceArea(face);
            const float stored = region.faceValues.empty() ? 0 : region.faceValues[i];
            // The sides of a plate, a network's node and an environment keep the heat into their own cell; the others
            // keep it towards the face's low cell, which the face's sign turns into the heat into the region's cell.
            (inAir ? sums.convection : sums.conduction) +=
                countsIntoCell ? stored : -grid_.faceSign(face, cell) * stored;
            if (inAir && !region.isRadiatingFace(i) && !countsIntoCell)
                sums.convection += released * area;
            // Each face keeps the net radiation that leaves it, so no map from faces to their radiation is built;
            // the list is empty wherever radiation is not solved face by face.
            if (inAir && !region.faceRadiationValues.empty())
                sums.radiation += region.faceRadiationValues[i];
            // A region whose faces keep no temperature of their own (no wall treatment gave it one) takes its cells'.
            sums.weightedTemperature +=
                area * (region.faceTemperatures.empty() ? temperature_.value(cell) : region.faceTemperatures[i]);
            sums.area += area;
        }
        return sums;
    }

    HtcRecord recordOf(const FaceRegion& region, const SurfaceSums& sums) const
    {
        const auto* terminal = region.attribute<Terminal>();
        const auto stream = terminal ? freeStreamTemperature(region, *terminal) : std::nullopt;
        HtcRecord record{.surfaceTemperature = static_cast<float>(sums.weightedTemperature / sums.area),
                         .streamTemperature = stream.value_or(model_.settings().convectiveHtcFreeStreamTemperature),
                         .area = static_cast<float>(sums.area * (terminal ? terminal->areaCorrectionFactor : 1)),
                         .convection = static_cast<float>(sums.convection),
                         .conduction = static_cast<float>(sums.conduction),
                         .radiation = static_cast<float>(sums.radiation)};
        record.deriveHtc();
        return record;
    }

    /// A point may lie on another rank, so a parallel run probes none.
    std::optional<float> freeStreamTemperature(const FaceRegion& region, const Terminal& terminal) const
    {
        using enum Terminal::FreeStream;
        const auto option = terminal.freeStreamTemperatureOption;
        if (option == GivenValue)
            return terminal.localFreeStreamTemperature;
        if (Mpi::isParallel())
            return std::nullopt;
        if (const auto [x, y, z] = terminal.freeStreamLocation; option == AtPoint)
            return matrix_.ValueAtPoint({x, y, z}, temperature_);
        return option == AtDistance ? meanAtDistance(region, terminal.distanceFromSurface) : std::nullopt;
    }

    std::optional<float> meanAtDistance(const FaceRegion& region, float distance) const
    {
        double sum = 0, area = 0;
        for (int i = 0; i < region.size(); ++i) {
            const int face = region.faces[i], cell = region.cells[i];
            Point point = grid_.faceCentre(face);
            point[grid_.faceDirection(face)] += grid_.faceSign(face, cell) * distance;
            if (const auto value = isInCluster(cell) ? matrix_.ValueAtPoint(point, temperature_) : std::nullopt) {
                sum += *value * grid_.faceArea(face);
                area += grid_.faceArea(face);
            }
        }
        return area > 0 ? std::optional(static_cast<float>(sum / area)) : std::nullopt;
    }

    ModelContext& model_;
    const Variable& temperature_;
    ComputationalGrid& grid_ = *model_.GetComputationalGridPtr();
    const SolutionMatrix& matrix_ = *model_.GetSolutionMatrix();
    const std::vector<FaceRegion*>& regions_ = model_.GetRegionCntrl().blockedFaceRegions;
    const std::set<const FaceRegion*> intoOwnCell_ = regionsCountingIntoOwnCell(model_);
    std::set<const FaceRegion*> recorded_;
};

/// The name of the object that holds the terminal's own.
const std::string& ownerNameOf(const FaceRegion& terminal)
{
    const Region* owner = terminal.parent;
    while (owner && owner->regionId == terminal.regionId)
        owner = owner->parent;
    return owner ? owner->name : terminal.name;
}

/// Of the box around its faces on all ranks. Collective. The faces of a region may lie on several ranks, which can
/// agree on a box where none holds the whole outline; for the rectangle of a terminal both give the same centre.
Point centreOf(const FaceRegion& region)
{
    Box bounds = Box::inverted();
    for (const int face : region.faces)
        for (const Point& corner : {region.grid->faceBounds(face).min, region.grid->faceBounds(face).max})
            bounds.expand(corner);
    Mpi::Reduction().min(bounds.min.x, bounds.min.y, bounds.min.z).max(bounds.max.x, bounds.max.y, bounds.max.z).run();
    return bounds.min.x <= bounds.max.x ? bounds.centre() : Point{};
}

std::string terminalElement(const HtcRecord& r)
{
    const std::pair<const char*, double> numbers[] = {{"X", r.position.x},
                                                      {"Y", r.position.y},
                                                      {"Z", r.position.z},
                                                      {"Area", r.area},
                                                      {"ConvectionHeatFlux", r.convection},
                                                      {"ConductionHeatFlux", r.conduction},
                                                      {"RadiationHeatFlux", r.radiation},
                                                      {"TotalHeatFlux", r.totalHeat()},
                                                      {"HTC", r.htc},
                                                      {"HC", r.conductance()},
                                                      {"HR", r.resistance()},
                                                      {"Tsurf", r.surfaceTemperature},
                                                      {"Tstream", r.streamTemperature}};
    // The names are escaped: one that holds a quote, an ampersand or an angle bracket would leave the file unreadable.
    std::string text = fmt::format("  <ResultObject ObjectName =\"{}\" TerminalName=\"{}\"",
                                   Utilities::escapeXml(r.objectName), Utilities::escapeXml(r.terminalName));
    for (const auto& [name, value] : numbers)
        text += fmt::format(" {}=\"{:g}\"", name, value);
    return text + "/>\n";
}

} // namespace

float HtcRecord::resistance() const
{
    constexpr float insulated = 1e20f;
    return conductance() != 0 ? 1 / conductance() : insulated;
}

void HtcRecord::deriveHtc()
{
    const float drive = (surfaceTemperature - streamTemperature) * area;
    htc = drive != 0 ? totalHeat() / drive : 0;
}

void HtcRecord::merge(const HtcRecord& other)
{
    if (terminalName.empty())
        terminalName = other.terminalName;
    if (objectName.empty())
        objectName = other.objectName;
    if (!(area + other.area > 0))
        return;
    const float share = other.area / (area + other.area);
    position += (other.position - position) * share;
    surfaceTemperature += (other.surfaceTemperature - surfaceTemperature) * share;
    streamTemperature += (other.streamTemperature - streamTemperature) * share;
    area += other.area;
    convection += other.convection;
    conduction += other.conduction;
    radiation += other.radiation;
    if (surfaceTemperature != streamTemperature)
        deriveHtc();
}

void ConvectiveHtcOutput::update(ModelContext& model, int step)
{
    const Variable* temperature = model.findVariable(VariableNames::temperature);
    if (!model.settings().convectiveHtcOutput || !temperature)
        return;
    clusterTables.clear();
    HtcMeter meter(model, *temperature);
    for (const std::vector<int>& cluster : model.GetSolutionRegionCntrl().clusters)
        clusterTables.push_back(meter.measure(cluster));
    DataConverter::writeOrThrow(model.GetStore().getCnvHtcFileName(step),
                                "Error opening file for convective HTC output!\n",
                                [this](std::ostream& out) { writeTable(out); });
    writeTerminals(model, step);
}

void ConvectiveHtcOutput::writeTerminals(ModelContext& model, int step) const
{
    std::map<RegionId, HtcRecord> terminals;
    for (const FaceRegion* region : model.GetRegionCntrl().blockedFaceRegions) {
        if (region->partType != PartType::Terminal)
            continue;
        HtcRecord record{.terminalName = region->name, .objectName = ownerNameOf(*region)};
        for (const Table& table : clusterTables)
            if (const auto found = table.find(region->index); found != table.end())
                record.merge(found->second);
        record.position = centreOf(*region);
        terminals[region->regionId].merge(record);
    }

    DataConverter::writeFile(model.GetStore().getIndexedFileName(step, "terminalxml"), [&](std::ostream& out) {
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        if (step >= 0)
            out << fmt::format("<SolutionTime TimeStep=\"{}\" Time=\"{:g}\" />\n", step,
                               model.GetTransientCntrl().GetTime(step));
        out << "<ResultObjects>\n";
        for (const auto& [id, record] : terminals)
            out << terminalElement(record);
        out << "</ResultObjects>\n";
    });
}

void ConvectiveHtcOutput::writeTable(std::ostream& out) const
{
    ProjectFileHeader{fileType, fileVersion}.write(out);
    out << "FlowSolutionRegions= " << clusterTables.size() << '\n';
    for (const Table& table : clusterTables) {
        out << "ConvectiveHTCRegions= " << table.size() << '\n';
        for (const auto& [index, r] : table)
            out << fmt::format("{} {:g} {:g} {:g} {:g} {:g} {:g} {:g} {:g} {:g}\n", index, r.htc, r.conductance(),
                               r.resistance(), r.surfaceTemperature, r.streamTemperature, r.area, r.convection,
                               r.conduction, r.radiation);
    }
}

void ConvectiveHtcOutput::readTable(std::istream& in)
{
    clusterTables.clear();
    ProjectFileHeader header;
    if (!header.read(in) || header.fileType != fileType)
        return;
    std::string label;
    int clusters = 0, count = 0, index = 0;
    float derived = 0;
    for (in >> label >> clusters; clusters > 0 && in >> label >> count; --clusters) {
        Table& table = clusterTables.emplace_back();
        for (HtcRecord r; count > 0 && in; --count) {
            in >> index >> r.htc >> derived >> derived >> r.surfaceTemperature >> r.streamTemperature >> r.area;
            if (header.version < 3)
                in >> derived;
            in >> r.convection;
            if (header.version > 1)
                in >> r.conduction;
            if (in >> r.radiation)
                table[index] = r;
        }
    }
}

} // namespace Ventrix
