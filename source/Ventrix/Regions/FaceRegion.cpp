#include "Ventrix/Regions/FaceRegion.h"

#include "Ventrix/Attributes/Flow/Motion.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Grid/FaceRegionOutline.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/Gather.h"

#include <algorithm>
#include <stdexcept>

namespace Ventrix {

namespace {

/// A cut cell takes part in the flow of a region whose faces have open fractions.
bool admitsFlow(const FaceRegion& region, int cell)
{
    return region.grid->isFlowCell(cell) || (!region.openAreaFractions.empty() && region.grid->isHybridCell(cell));
}

template <class Predicate>
bool anyFace(const FaceRegion& region, Predicate holds)
{
    for (std::size_t i = 0; i < region.faces.size(); ++i)
        if (holds(region.faces[i], region.cells[i]))
            return true;
    return false;
}

} // namespace

FaceRegion::FaceRegion(std::string regionName) : Region(RegionKind::Face)
{
    name = std::move(regionName);
}

FaceRegion::FaceRegion(const FaceRegion& other)
    : Region(other), faces(other.faces), cells(other.cells), cellNumbersSet(other.cellNumbersSet),
      thresholdComparisonArea(other.thresholdComparisonArea), outsideSurface(other.outsideSurface),
      singleSidedMonitor(other.singleSidedMonitor), globalFaceCount(other.globalFaceCount), totalArea(other.totalArea),
      openArea(other.openArea), flowCellArea(other.flowCellArea), interiorOnly(other.interiorOnly),
      allOnGridBoundary(other.allOnGridBoundary), direction(other.direction), side(other.side),
      faceGeometry(other.faceGeometry ? std::make_unique<FaceGeometry>(*other.faceGeometry) : nullptr),
      faceOpenFlags(other.faceOpenFlags), firstOwnerFlags(other.firstOwnerFlags), faceFlows(other.faceFlows),
      faceVelocities(other.faceVelocities), entryIndices(other.entryIndices), faceMatrixValues(other.faceMatrixValues),
      flowAchieved(other.flowAchieved), pressureReferenceRegion(other.pressureReferenceRegion),
      pressureReferenceFixed(other.pressureReferenceFixed), wallTangentialSpeeds(other.wallTangentialSpeeds),
      wallDistances(other.wallDistances), wallFriction(other.wallFriction),
      wallHeatCoefficients(other.wallHeatCoefficients), wallDissipation(other.wallDissipation),
      wallGeneration(other.wallGeneration), faceTemperatures(other.faceTemperatures), faceValues(other.faceValues),
      faceBoundarySources(other.faceBoundarySources), faceEnvironments(other.faceEnvironments),
      radiationFlag(other.radiationFlag), radiationSurfaceIndex(other.radiationSurfaceIndex),
      regionGroupNumber(other.regionGroupNumber), handledByHybridCells(other.handledByHybridCells),
      openAreaFractions(other.openAreaFractions), scaleA(other.scaleA), scaleB(other.scaleB),
      faceNormals(other.faceNormals)
{
}

FaceRegion::~FaceRegion() = default;

std::unique_ptr<Region> FaceRegion::Clone() const
{
    return std::make_unique<FaceRegion>(*this);
}

void FaceRegion::AddFace(int face, int cell)
{
    faces.push_back(face);
    cells.push_back(cell);
}

void FaceRegion::ReleaseStorage()
{
    release(faces, cells, faceOpenFlags, firstOwnerFlags, faceVelocities, entryIndices, faceMatrixValues);
    release(wallTangentialSpeeds, wallDistances, wallFriction, wallHeatCoefficients, wallDissipation, wallGeneration);
    release(faceTemperatures, faceValues, faceBoundarySources, faceSolarDataA, faceSolarDataB);
    release(openAreaFractions, faceNormals);
}

bool FaceRegion::HasFlowAttribute() const
{
    using enum RegionAttributeType;
    return has(FixFlow) || has(FixPressure) || has(FaceResistance) || has(FlowDevice);
}

bool FaceRegion::IsFlowPathMember() const
{
    const CompositeRegion* object = parent ? parent->parent : nullptr;
    return object && object->IsSupplyReturnPath() &&
           (parent == object->supplyComposite() || parent == object->returnComposite());
}

FaceRegion* FaceRegion::PairedRegion() const
{
    if (!parent || parent->GetNumberOfMembers() < 2 || parent->GetNumberOfMembers() > 3)
        return nullptr;
    const auto& siblings = parent->GetMembers();
    if (!std::ranges::all_of(siblings, [](const auto& member) { return member->kind == RegionKind::Face; }))
        return nullptr;
    for (const auto& sibling : siblings)
        if (sibling.get() != this && sibling->IsBlocked())
            return sibling->asFace();
    return nullptr;
}

// Geometry ------------------------------------------------------------------------------------------------------------

void FaceRegion::SetDirection()
{
    if (!grid)
        throw std::runtime_error("No grid available to set region direction!\n");

    if (!faces.empty()) {
        direction = AllFacesSameDirection() ? grid->faceDirection(faces[0]) : mixedDirections;
        const int first = grid->faceSign(faces[0], cells[0]);
        side = anyFace(*this, [&](int face, int cell) { return grid->faceSign(face, cell) != first; }) ? 0 : first;
    }
    interiorOnly = !anyFace(
        *this, [&](int face, int cell) { return !grid->isHaloCell(cell) && grid->isBoundaryFaceOfCell(face, cell); });
    allOnGridBoundary = !anyFace(*this, [&](int face, int cell) { return !grid->isBoundaryFaceOfCell(face, cell); });
}

bool FaceRegion::AllFacesSameDirection() const
{
    return std::ranges::all_of(faces,
                               [&](int face) { return grid->faceDirection(face) == grid->faceDirection(faces[0]); });
}

bool FaceRegion::TouchesGridBoundary() const
{
    return grid && anyFace(*this, [&](int face, int cell) { return grid->isBoundaryFaceOfCell(face, cell); });
}

FaceGeometry& FaceRegion::ResetFaceGeometry()
{
    faceGeometry = std::make_unique<FaceGeometry>();
    return *faceGeometry;
}

FaceGeometry FaceRegion::outline(bool flowCellsOnly, bool allFaces) const
{
    const BitSet* selected = allFaces || faceOpenFlags.empty() ? nullptr : &faceOpenFlags;
    return computeFaceRegionGeometry(*grid, {cells, faces, selected, direction, side}, flowCellsOnly);
}

float FaceRegion::faceOpenArea(std::size_t i) const
{
    return grid->faceAreaSeenFrom(faces[i], cells[i]) * openAreaFraction(i);
}

void FaceRegion::countItems(Mpi::Reduction& reduction)
{
    globalFaceCount = static_cast<int>(std::ranges::count_if(cells, [&](int cell) { return !grid->isHaloCell(cell); }));
    reduction.sum(globalFaceCount);
}

void FaceRegion::measureGeometry(Mpi::Reduction& reduction)
{
    double total = 0, open = 0, besideFlow = 0;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const int cell = cells[i];
        if (grid->isHaloCell(cell))
            continue;
        const double area = faceOpenArea(i);
        total += area;
        if (!admitsFlow(*this, cell))
            continue;
        besideFlow += area;
        const int other = grid->neighbourAcrossFace(faces[i], cell);
        if (other < 0 || grid->isFaceOpenBetween(faces[i], cell, other))
            open += area;
    }
    totalArea = static_cast<float>(total);
    openArea = static_cast<float>(open);
    flowCellArea = static_cast<float>(besideFlow);
    reduction.sum(totalArea, openArea, flowCellArea);
}

float FaceRegion::FirstOwnerFlowArea() const
{
    double area = 0;
    for (std::size_t i = 0; i < faces.size(); ++i)
        if (ownsFace(i) && !grid->isHaloCell(cells[i]) && admitsFlow(*this, cells[i]))
            area += faceOpenArea(i);
    return static_cast<float>(Mpi::sum(area));
}

int FaceRegion::FirstFlowCell() const
{
    const auto found = std::ranges::find_if(cells, [&](int cell) { return grid->isFlowCell(cell); });
    return found == cells.end() ? -1 : *found;
}

void FaceRegion::CollectFlowFaces(std::vector<std::pair<int, int>>& list) const
{
    for (std::size_t i = 0; i < faces.size(); ++i)
        if (grid->isOwnedFlowCell(cells[i]))
            list.emplace_back(faces[i], cells[i]);
}

// Fields --------------------------------------------------------------------------------------------------------------

void FaceRegion::SetFieldValue(float value, std::span<float> field) const
{
    for (const int cell : cells)
        field[cell] = value;
}

void FaceRegion::MarkItemsInGrid(std::span<float> field) const
{
    for (std::size_t i = 0; i < faces.size(); ++i)
        grid->setValueAcrossFace(field, faces[i], cells[i], 0, true);
}

void FaceRegion::CopyFaceValues(std::span<const float> faceField, int cellSide)
{
    for (std::size_t i = 0; i < faceValues.size(); ++i)
        if (grid->faceSide(faces[i], cells[i]) == cellSide)
            faceValues[i] = faceField[faces[i]];
}

void FaceRegion::StoreFaceValues(std::span<float> faceField, int cellSide) const
{
    for (std::size_t i = 0; i < faceValues.size(); ++i)
        if (grid->faceSide(faces[i], cells[i]) == cellSide)
            faceField[faces[i]] = faceValues[i];
}

// Walls ---------------------------------------------------------------------------------------------------------------

void FaceRegion::AllocateWallArrays()
{
    for (auto* values : {&wallTangentialSpeeds, &wallDistances, &wallFriction, &wallHeatCoefficients, &wallDissipation,
                         &wallGeneration})
        values->assign(faces.size(), 0.0f);

    for (std::size_t i = 0; i < faces.size(); ++i) {
        wallDistances[i] = grid->faceAreaAndHalfWidth(faces[i], cells[i]).halfWidth;
        grid->setCellTagged(cells[i], true);
    }
}

void FaceRegion::ComputeTangentialSpeeds(const std::array<std::span<const float>, 3>& velocity,
                                         const RigidMotion* motion)
{
    wallTangentialSpeeds.resize(faces.size());
    // Each face: its cell and number, the three velocities of the cell (and the face's normal) to the speed.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, faces.size(), 1,
                         2 * sizeof(int) + 4 * sizeof(float) + (faceNormals.empty() ? 0 : sizeof(Vector)));
    if (motion || !faceNormals.empty()) {
        for (std::size_t i = 0; i < faces.size(); ++i) {
            const int cell = cells[i];
            Vector u{velocity[0][cell], velocity[1][cell], velocity[2][cell]};
            if (motion)
                u -= motion->velocityAt(grid->faceCentre(faces[i]));
            if (faceNormals.empty())
                u[grid->faceDirection(faces[i])] = 0;
            else
                u -= dot(u, faceNormals[i]) * faceNormals[i];
            wallTangentialSpeeds[i] = static_cast<float>(vectorLength(u));
        }
        return;
    }
    // A still wall along the grid: the component across the face is dropped, chosen without a store by index.
    const float *const x = velocity[0].data(), *const y = velocity[1].data(), *const z = velocity[2].data();
    const int *const cellOf = cells.data(), *const faceOf = faces.data();
    float* const speeds = wallTangentialSpeeds.data();
    const std::size_t count = faces.size();
    for (std::size_t i = 0; i < count; ++i) {
        const int cell = cellOf[i], axis = grid->faceDirection(faceOf[i]);
        const Vector u{axis == 0 ? 0.0 : x[cell], axis == 1 ? 0.0 : y[cell], axis == 2 ? 0.0 : z[cell]};
        speeds[i] = static_cast<float>(vectorLength(u));
    }
}

} // namespace Ventrix
