// The face velocities: their start values, their file, and their image in the velocity variables.

#include "Foundation/Zip/InputFile.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Store/FloatFieldFile.h"
#include "Ventrix/Store/ProjectStore.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <bit>
#include <cstdint>

namespace Ventrix {

void MultiLevelSolutionMatrix::UpdateOpenFaceLists()
{
    heldFluxSum.reset();
    unlistedFaceCount = -1;
    unlistedWorkFacesKnown = false;
    closeBoundaryFaces();
    if (grid.openAreaFractions().empty())
        grid.resetOpenAreaFractions();
    grid.buildOpenFaceLists();
    openSides = OpenSides(grid);
    momentumHalves = {};
    cellDerivatives = {};
    wallShearGeometries.clear();
}

void MultiLevelSolutionMatrix::InitFaceWorkFields()
{
    InitFaceVelocityField();
    if (!solvesFlow())
        return;
    faceAp.resize(grid.faceCount());
    faceSu.resize(grid.faceCount());
}

void MultiLevelSolutionMatrix::InitFaceVelocities()
{
    InitFaceVelocityField();
    // Results that are only viewed get no cell velocities from that.
    if (isViewOnly())
        UpdateCellVelocities();
}

void MultiLevelSolutionMatrix::InitFaceVelocityField()
{
    if (!solvesFlow())
        return;
    UpdateOpenFaceLists();
    faceVelocity.resize(grid.faceCount());
    const bool cellsHoldTheFlow = project.GetVariableCntrl().storeMomentumFields;
    if (cellsHoldTheFlow)
        CopyFaceVelocityFromCells();
    // The faces must come from the same moment as the cells, for which a saved step may have served.
    const int cellStep = project.GetVariableCntrl().lastReadStep;
    const int step =
        cellStep >= 0 ? cellStep : project.settings().startFromTimeStep.value_or(project.GetLoadedTimeStep());
    if (!cellsHoldTheFlow || !project.runState().suppressStoredFaceFields)
        readStoredFaceVelocities(step);
    if (!cellsHoldTheFlow || !isViewOnly())
        UpdateCellVelocities();
}

void MultiLevelSolutionMatrix::ResetFaceVelocityField()
{
    if (!solvesFlow())
        return;
    UpdateOpenFaceLists();
    faceVelocity.resize(grid.faceCount());
    readStoredFaceVelocities(project.GetLoadedTimeStep());
    UpdateCellVelocities();
}

void MultiLevelSolutionMatrix::SetUniformFaceVelocity(float u, float v, float w)
{
    UpdateOpenFaceLists();
    faceVelocity.resize(grid.faceCount());
    const float velocity[] = {u, v, w};
    for (int axis = 0; axis < 3; ++axis)
        for (const int face : grid.openFacesByDirection(axis))
            faceVelocity[face] = velocity[axis];
    UpdateCellVelocities();
}

float MultiLevelSolutionMatrix::storedFaceVelocity(const VelocityComponent& component, int face) const
{
    const auto [low, high] = grid.faceCells(face);
    return grid.cellLevel(high) < grid.cellLevel(low) ? component.otherValues[high] : component.values[low];
}

void MultiLevelSolutionMatrix::CopyFaceVelocityFromCells()
{
    if (!solvesFlow())
        return;
    faceVelocity.resize(grid.faceCount());
    for (int axis = 0; axis < 3; ++axis)
        if (const VelocityComponent& component = velocityComponent(axis);
            !component.values.empty() && !component.otherValues.empty())
            for (const int face : grid.openFacesByDirection(axis))
                faceVelocity[face] = storedFaceVelocity(component, face);
}

void MultiLevelSolutionMatrix::UpdateCellVelocities()
{
    if (!solvesFlow() || project.settings().useSSMethod || faceVelocity.empty())
        return;
    const auto fractions = grid.openAreaFractions();
    // A side without open area keeps its value.
    const auto averageInto = [&](float& value, std::span<const int> faces) __attribute__((always_inline)) {
        if (faces.size() == 1) {
            if (fractions[faces[0]] > 0)
                value = faceVelocity[faces[0]];
            return;
        }
        float area = 0, volumeFlow = 0;
        for (const int face : faces) {
            area += grid.openFaceArea(face);
            volumeFlow += grid.openFaceArea(face) * faceVelocity[face];
        }
        if (area > 0)
            value = volumeFlow / area;
    };

    std::array<float*, 3> lowValues, highValues;
    for (int axis = 0; axis < 3; ++axis) {
        VelocityComponent& component = velocityComponent(axis);
        component.otherValues.resize(grid.cellCount());
        component.values.resize(grid.cellCount());
        lowValues[axis] = component.otherValues.data();
        highValues[axis] = component.values.data();
    }
    const float *const fraction = fractions.data(), *const velocity = faceVelocity.data();
    // By side, in the order of `sideIndex`: held apart, so that they stay in registers through the regular cells.
    float *const xLow = lowValues[0], *const xHigh = highValues[0], *const yLow = lowValues[1],
                 *const yHigh = highValues[1], *const zLow = lowValues[2], *const zHigh = highValues[2];
    const auto regular = [&](int cell) __attribute__((always_inline)) {
        const std::array<int, 6>& faces = openSides.regularFaces(cell);
        const auto take = [&](float* values, int face) __attribute__((always_inline)) {
            if (fraction[face] > 0)
                values[cell] = velocity[face];
        };
        take(xLow, faces[0]);
        take(xHigh, faces[1]);
        take(yLow, faces[2]);
        take(yHigh, faces[3]);
        take(zLow, faces[4]);
        take(zHigh, faces[5]);
    };
    const auto irregular = [&](int cell) {
        const OpenSides::Mask open = grid.isFlowCell(cell) ? openSides.mask(cell) : 0;
        for (int axis = 0; axis < 3; ++axis) {
            float &low = lowValues[axis][cell], &high = highValues[axis][cell];
            const bool lowOpen = open & OpenSides::bit(axis, lowSide), highOpen = open & OpenSides::bit(axis, highSide);
            if (lowOpen)
                averageInto(low, openSides.faces(cell, axis, lowSide));
            if (highOpen)
                averageInto(high, openSides.faces(cell, axis, highSide));
            // A closed side shows the open one's value, which an opening there may well carry.
            if (!lowOpen)
                low = highOpen ? high : 0;
            if (!highOpen)
                high = low;
        }
    };
    openSides.forEachCell(grid.cellCount(), irregular, regular);
    for (VelocityComponent* component : project.GetVariableCntrl().velocity) {
        ExchangeHaloValues(component->values);
        ExchangeHaloValues(component->otherValues);
    }
}

void MultiLevelSolutionMatrix::AverageFaceValuesToCells(int axis, std::span<const float> highValues,
                                                        std::span<const float> lowValues, std::span<float> out) const
{
    if (highValues.empty() || lowValues.empty())
        return std::fill(out.begin(), out.end(), 0.0f);
    const auto average = [](bool lowOpen, bool highOpen, float low, float high) {
        return lowOpen ? (highOpen ? 0.5f * (low + high) : low) : (highOpen ? high : 0.0f);
    };
    // The open sides are those of the grid's flags, which UpdateOpenFaceLists() copied into a byte for each cell: a
    // loop over those takes several cells at a time.
    const std::span<const OpenSides::Mask> masks = openSides.masks();
    if (masks.size() < out.size()) {
        const BitSet &lowOpen = grid.openCellSides(axis, lowSide), &highOpen = grid.openCellSides(axis, highSide);
        for (std::size_t cell = 0; cell < out.size(); ++cell)
            out[cell] = average(lowOpen[cell], highOpen[cell], lowValues[cell], highValues[cell]);
        return;
    }
    const OpenSides::Mask lowBit = OpenSides::bit(axis, lowSide), highBit = OpenSides::bit(axis, highSide);
    const OpenSides::Mask* const mask = masks.data();
    const float *const low = lowValues.data(), *const high = highValues.data();
    float* const mean = out.data();
    const std::size_t count = out.size();
    // The same choice as `average`, made on the bits of values that are all worked out first.
    const auto pick = [](bool first, std::uint32_t a, std::uint32_t b) {
        const std::uint32_t all = 0u - static_cast<std::uint32_t>(first);
        return (a & all) | (b & ~all);
    };
#pragma omp simd
    for (std::size_t cell = 0; cell < count; ++cell) {
        const int sides = mask[cell];
        const bool lowOpen = (sides & lowBit) == lowBit, highOpen = (sides & highBit) == highBit;
        const auto lowBits = std::bit_cast<std::uint32_t>(low[cell]), highBits = std::bit_cast<std::uint32_t>(high[cell]);
        const auto bothBits = std::bit_cast<std::uint32_t>(0.5f * (low[cell] + high[cell]));
        const std::uint32_t one = pick(highOpen, pick(lowOpen, bothBits, highBits), pick(lowOpen, lowBits, 0));
        mean[cell] = std::bit_cast<float>(one);
    }
}

void MultiLevelSolutionMatrix::ReverseFlowDirection()
{
    SolutionMatrix::ReverseFlowDirection();
    heldFluxSum.reset();
    for (std::vector<float>* field : {&faceMassFluxes, &faceVelocity})
        for (float& value : *field)
            value = -value;
}

// ---- The file: the number of faces, then a value for each

void MultiLevelSolutionMatrix::readStoredFaceVelocities(int step)
{
    ReadFaceVelocityField(project.GetStore().getIndexedFileName(step, "facefields"));
}

void MultiLevelSolutionMatrix::ReadFaceVelocityField(const std::string& path)
{
    FileSystem::InputFile file(path);
    if (!file)
        return;
    if (auto stored = readFloatField(
            file, project.settings().binaryOutput,
            {"Error reading face velocity field size!\n", "Error reading face velocity field value!\n"},
            faceVelocity.size()))
        faceVelocity = std::move(*stored);
}

void MultiLevelSolutionMatrix::WriteFaceVelocityField(const std::string& path) const
{
    writeFloatField(path, faceVelocity, project.settings().binaryOutput,
                    "Failed to open file for face velocity field!\n");
}

} // namespace Ventrix
