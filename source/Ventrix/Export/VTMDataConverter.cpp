#include "Ventrix/Export/VTMDataConverter.h"

#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/Xml.h"
#include "Ventrix/Export/HexahedralMesh.h"
#include "Ventrix/Export/VtuPiece.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/ObjectFieldContext.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/SolidSurfaceAreas.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <fmt/core.h>

#include <unordered_map>

namespace Ventrix {
namespace {

using CFDGeometry::MeshSurface;

constexpr std::string_view includeAllDataLine = "      Include All Data= ";

struct Block {
    std::string name;
    std::vector<int> cells;
    const VolumeRegion* solid = nullptr;
};

std::vector<Block> blocksOf(ModelContext& model)
{
    std::vector<Block> blocks;
    for (const auto& region : model.GetSolutionRegionCntrl().solutionRegions)
        blocks.push_back({fmt::format("Flow_Region_{}", blocks.size()), region->cells});
    if (blocks.empty()) {
        const ComputationalGrid& grid = *model.GetComputationalGridPtr();
        Block air{"Flow_Region"};
        for (int cell = 0; cell < grid.cellCount(); ++cell)
            if (grid.isFlowCell(cell))
                air.cells.push_back(cell);
        if (!air.cells.empty())
            blocks.push_back(std::move(air));
    }
    for (const VolumeRegion* solid : model.GetRegionCntrl().type1MaterialRegions)
        blocks.push_back({solid->name, solid->cells, solid});
    return blocks;
}

std::vector<float> valuesIn(std::span<const int> cells, std::span<const Variable* const> components)
{
    std::vector<float> values;
    values.reserve(cells.size() * components.size());
    for (const int cell : cells)
        for (const Variable* component : components)
            values.push_back(cell < 0 ? 0.0f : static_cast<float>(component->value(cell)));
    return values;
}

void addFlow(VtuPiece& piece, ModelContext& model, std::span<const int> cells)
{
    const VariableCntrl& variables = model.GetVariableCntrl();
    if (std::ranges::count(variables.velocity, nullptr) > 0)
        return;
    if (const Variable* pressure = model.findVariable(VariableNames::pressure))
        piece.pressures = valuesIn(cells, {&pressure, 1});
    // The mean of each cell's faces, as in the VTK export: a component's own value is that of its high face alone.
    const auto& [u, v, w] = variables.cellVelocity;
    piece.velocities = valuesIn(cells, std::array<const Variable*, 3>{&u, &v, &w});
}

VtuPiece volumePiece(ModelContext& model, const Block& block)
{
    HexahedralMesh mesh(*model.GetComputationalGridPtr(), block.cells);
    VtuPiece piece{.shape = VtuPiece::Shape::Hexahedron, .points = std::move(mesh.points)};
    for (const auto& corners : mesh.corners)
        piece.connectivity.insert(piece.connectivity.end(), corners.begin(), corners.end());
    if (const Variable* temperature = model.findVariable(VariableNames::temperature))
        piece.temperatures = valuesIn(block.cells, {&temperature, 1});
    addFlow(piece, model, block.cells);
    return piece;
}

struct Mean {
    float sum = 0;
    int count = 0;

    void add(float value)
    {
        sum += value;
        ++count;
    }
    float value() const { return sum / static_cast<float>(count); }
};

/// Gives the values of a stair-step surface to the cells on its sides and to their neighbours, through which the true
/// surface passes.
std::unordered_map<int, Mean> spreadToCells(const ObjectField& field, const ComputationalGrid& grid)
{
    std::unordered_map<int, Mean> beside, beyond;
    std::vector<int> listed, neighbours;
    for (std::size_t i = 0; i < field.elementFaces.size(); ++i)
        for (const int side : {lowSide, highSide})
            if (const int cell = grid.faceCell(field.elementFaces[i], side); cell >= 0) {
                beside[cell].add(static_cast<float>(field.elementValues[i]));
                listed.push_back(cell);
            }
    for (const int cell : listed) {
        neighbours.clear();
        grid.cellNeighbours(cell, neighbours);
        for (const int neighbour : neighbours)
            if (neighbour >= 0 && !beside.contains(neighbour))
                beyond[neighbour].add(beside[cell].value());
    }
    beside.merge(beyond);
    return beside;
}

int flowCellBeside(const MeshSurface& surface, int face, const ComputationalGrid& grid)
{
    const int cell = surface.faceIds[face];
    if (grid.isFlowCell(cell))
        return cell;
    Point centre = surface.faceCentroid(face);
    const auto normal = surface.faceNormal(face);
    return normal ? grid.walkToFlowCell(cell, centre, *normal) : grid.snapToFlowCell(centre);
}

/// From whichever covers more of the solid: its own cells' faces, or the face regions of its object.
ObjectField surfaceTemperatures(ObjectFieldContext& context, const RegionCntrl& regions, const VolumeRegion& solid,
                                int object)
{
    ObjectField field;
    context.addRegionBoundaryValues(field, solid);
    std::size_t objectFaces = 0;
    for (const FaceRegion* region : regions.faceRegionsOf(object, true))
        objectFaces += region->faces.size();
    if (field.elementFaces.size() <= objectFaces)
        context.addObjectValues(field = {}, object);
    return field;
}

std::optional<VtuPiece> surfacePiece(ModelContext& model, ObjectFieldContext& context, const VolumeRegion& solid)
{
    const int object = model.GetRegionCntrl().findRegionIndex(solid.regionId);
    auto surface = readTrueSurface(model, object);
    if (!surface)
        return std::nullopt;
    const ObjectField field = surfaceTemperatures(context, model.GetRegionCntrl(), solid, object);
    if (field.elementFaces.empty())
        return std::nullopt;
    if (model.settings().simplifyComputationalGeometry)
        surface->removeRedundantVertices();

    const ComputationalGrid& grid = *model.GetComputationalGridPtr();
    const std::unordered_map<int, Mean> means = spreadToCells(field, grid);
    VtuPiece piece{.shape = VtuPiece::Shape::Triangle, .points = surface->vertices};
    std::vector<float> temperatures;
    std::vector<int> cells;
    for (int face = 0; face < std::ssize(surface->faces); ++face) {
        const auto mean = means.find(surface->faceIds[face]);
        if (mean == means.end())
            continue;
        const MeshSurface::Face& corners = surface->faces[face];
        const int cell = flowCellBeside(*surface, face, grid);
        for (std::size_t k = 2; k < corners.size(); ++k) {
            piece.connectivity.insert(piece.connectivity.end(), {corners[0], corners[k - 1], corners[k]});
            temperatures.push_back(mean->second.value());
            cells.push_back(cell);
        }
    }
    if (model.findVariable(VariableNames::temperature))
        piece.temperatures = std::move(temperatures);
    addFlow(piece, model, cells);
    return piece;
}

} // namespace

void VTMDataConverter::readSettings(std::istream& stream)
{
    const std::string line = CustomStreams::peekLine(stream);
    if (line.starts_with("      Include All Data") || line.starts_with("      Include Surface Data"))
        includeAllData = CustomStreams::readLine(stream) == std::string(includeAllDataLine) + "Yes";
}

void VTMDataConverter::writeSettings(std::ostream& stream) const
{
    stream << includeAllDataLine << (includeAllData ? "Yes\n" : "No\n");
}

void VTMDataConverter::convert(ModelContext& model, int step, double)
{
    // The grid is asked first, before the list is opened or the folder emptied: failing afterwards would leave an
    // empty list file and take away the pieces of an earlier export, for a result that cannot be written at all.
    if (model.GetComputationalGridPtr()->kind() == GridKind::Structured)
        throw std::runtime_error("VTM converter: Only unstructured grid is supported!\n");
    writeFile(outputPath(model, step, "vtm"), [&](std::ostream& list) {
        const std::string root = outputFolder(model) + '/';
        if (step == finalResult)
            makeEmptyFolder(root + "VTM", "vtm");

        int count = 0;
        const auto add = [&](const std::string& name, const VtuPiece& piece) {
            const std::string file = step == finalResult ? fmt::format("VTM/region_{}.vtu", count)
                                                         : fmt::format("VTM/region_{}_{}.vtu", count, step);
            writeOrThrow(root + file, "Failed to open file for vtu output data!\n",
                         [&](std::ostream& out) { piece.write(out); });
            // A block's name is escaped, where an object named with a quote or an ampersand would break the list.
            list << fmt::format("<DataSet index=\"{}\" name=\"{}\" file=\"{}\">\n</DataSet>\n", count++,
                                Utilities::escapeXml(name), file);
        };

        list << vtkFileTag("vtkMultiBlockDataSet") << "<vtkMultiBlockDataSet>\n";
        ObjectFieldContext context(model, model.findVariable(VariableNames::temperature));
        for (const Block& block : blocksOf(model)) {
            const bool isFlow = block.name.starts_with("Flow");
            if (isFlow || includeAllData)
                add(isFlow ? block.name : block.name + " volume", volumePiece(model, block));
            if (const auto surface = isFlow ? std::nullopt : surfacePiece(model, context, *block.solid))
                add(block.name, *surface);
        }
        list << "</vtkMultiBlockDataSet>\n</VTKFile>\n";
    });
}

} // namespace Ventrix
