#include "Ventrix/MovingGeometry/MovingGeometryCntrl.h"

#include "CFDGeometry/Surfaces/TriangularMeshSurface.h"
#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/Streams/CheckedCount.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/LineScanner.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Attributes/Controls/TransientCntrl.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Store/ProjectStore.h"
#include "Ventrix/Variables/Variable.h"

#include <algorithm>
#include <utility>

namespace Ventrix {
namespace {

using CustomStreams::readLine;
using CustomStreams::require;
using Utilities::scanLine;

constexpr std::string_view stateSuffix = "movinggeom";

std::vector<FaceRegion*> collectObjectFaceRegions(const CompositeRegion& object)
{
    std::vector<FaceRegion*> regions;
    object.CollectObjectFaceRegions(regions, false);
    return regions;
}

std::array<std::vector<int>, 3> openFacesOf(const ComputationalGrid& grid, std::span<const int> cells)
{
    std::vector<int> faces;
    for (const int cell : cells)
        grid.cellFaces(cell, faces);
    std::ranges::sort(faces);
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    std::array<std::vector<int>, 3> byAxis;
    for (const int face : faces)
        if (grid.isFaceOpen(face))
            byAxis[grid.faceDirection(face)].push_back(face);
    return byAxis;
}

/// The direct members of an object, in the order of the state file.
struct Members {
    explicit Members(const CompositeRegion& object)
    {
        for (const auto& member : object.GetMembers())
            if (member->asVolume())
                volumes.push_back(member->asVolume());
            else if (member->asFace())
                surfaces.push_back(member->asFace());
        for (const auto& surface : object.gridBoundaryFaces)
            surfaces.push_back(surface.get());
    }

    std::vector<VolumeRegion*> volumes;
    std::vector<FaceRegion*> surfaces;
};

constexpr const char* badIndex = "Error reading number of volume region cell index!\n";

/// The number that follows the line after a heading.
int countAfterHeading(std::istream& in, const char* error)
{
    readLine(in);
    int count = 0;
    require(scanLine(readLine(in), Utilities::anyWord, count) == 2 && CustomStreams::canHold(in, std::max(count, 0)),
            error);
    return std::max(count, 0);
}

bool readCells(std::istream& in, VolumeRegion& volume)
{
    std::vector<int> cells(countAfterHeading(in, "Error reading number of volume region  cells!\n"));
    for (int& cell : cells)
        require(scanLine(readLine(in), cell) == 1 && cell >= 0 && cell < volume.grid->cellCount(), badIndex);
    return std::exchange(volume.cells, cells) != cells;
}

bool readFaces(std::istream& in, FaceRegion& surface)
{
    const int count = countAfterHeading(in, "Error reading number of face region elements!\n");
    std::vector<int> faces(count), cells(count);
    for (int i = 0; i < count; ++i)
        require(scanLine(readLine(in), faces[i], cells[i]) == 2 && faces[i] >= 0 &&
                    faces[i] < surface.grid->faceCount() && cells[i] >= 0 &&
                    surface.grid->faceSign(faces[i], cells[i]) != 0,
                badIndex);
    if (faces == surface.faces && cells == surface.cells)
        return false;
    surface.ReleaseStorage();
    surface.faces = std::move(faces);
    surface.cells = std::move(cells);
    surface.faceOpenFlags.assign(count, true);
    surface.firstOwnerFlags.assign(count, true);
    return true;
}

} // namespace

void MovingGeometryCntrl::setUp()
{
    objects.clear();
    const ComputationalGrid& grid = *project_.GetComputationalGridPtr();
    if (!project_.settings().allowMovingGeometries || grid.kind() != GridKind::MultiLevel)
        return;
    for (CompositeRegion* object : project_.GetRegionCntrl().compositeRegions) {
        const Motion* given = object->attribute<Motion>();
        if (!given || (given->motion.rotationalSpeed == 0 && given->motion.velocity == Vector{}))
            continue;
        CFDGeometry::TriangularMeshSurface surface;
        if (const std::string path = geometryFileName(project_.GetStore(), *object); FileSystem::File::exists(path))
            surface.readFile(path);
        if (surface.faces.empty())
            continue;
        // The frame of a zone enters the convection of the faces' momentum (AddMovingZoneFaceMomentum), which the SS
        // method replaces by transport in the cells: its zone would be solved as air at rest, so the run is refused.
        if (given->useMRF && project_.settings().useSSMethod)
            throw std::runtime_error(object->pathName() + ": the SS method cannot solve in a moving frame!\n");

        MovingObject& moving = objects.emplace_back();
        moving.object = object;
        moving.motion = given->motion;
        if (given->axisPositionType == Motion::AxisPositionType::NotGiven)
            moving.motion.axisPosition = surface.boundingBoxCentre();
        moving.useMRF = given->useMRF;
        moving.zoneCells = findZoneCells(*object);
        moving.zoneFaces = openFacesOf(grid, moving.zoneCells);
    }
    showZones();
}

/// The object's own zone or else, of those that are no other moving object's, the first that its name or type fits.
/// Where the first zone of the model would serve every object, two objects that move differently would drag the same
/// air each its own way, and the second object's zone would be lost; so a zone that carries its object's id is that
/// object's alone.
const VolumeRegion* MovingGeometryCntrl::findZoneRegion(const CompositeRegion& object) const
{
    const RegionCntrl& regions = project_.GetRegionCntrl();
    const VolumeRegion* first = nullptr;
    for (const VolumeRegion* volume : regions.volumeRegions) {
        const bool isZone = volume->partType == PartType::MotionZone;
        if (isZone && volume->regionId == object.regionId)
            return volume;
        const Region* owner = regions.region(regions.findRegionIndex(volume->regionId));
        const bool isAnothers = owner && owner != &object && owner->has(RegionAttributeType::Motion);
        if (!first && !isAnothers && (isZone || volume->name == object.name))
            first = volume;
    }
    return first;
}

std::vector<int> MovingGeometryCntrl::findZoneCells(const CompositeRegion& object) const
{
    const ComputationalGrid& grid = *project_.GetComputationalGridPtr();
    const std::vector<FaceRegion*> surfaces = collectObjectFaceRegions(object);
    BitSet objectFaces(grid.faceCount());
    for (const FaceRegion* surface : surfaces)
        for (const int face : surface->faces)
            objectFaces.set(face);

    // A cell beside a wall that stands still cannot move with the object.
    std::vector<float> inZone(grid.cellCount());
    std::vector<int> faces;
    int found = 0;
    if (const VolumeRegion* candidates = findZoneRegion(object))
        for (const int cell : candidates->cells) {
            faces.clear();
            grid.cellFaces(cell, faces);
            if (grid.isOwnedFlowCell(cell) &&
                std::ranges::all_of(faces, [&](int face) { return grid.isFaceOpen(face) || objectFaces[face]; })) {
                inZone[cell] = 1;
                ++found;
            }
        }
    if (Mpi::sum(found) == 0)
        for (const FaceRegion* surface : surfaces)
            for (const int cell : surface->cells)
                inZone[cell] = grid.isFlowCell(cell);
    project_.GetSolutionMatrix()->ExchangeHaloValues(std::span(inZone)); // only its owner has all of a cell's faces

    std::vector<int> cells;
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        if (inZone[cell] != 0)
            cells.push_back(cell);
    return cells;
}

void MovingGeometryCntrl::showZones() const
{
    Variable* shown = project_.settings().useGenericScalar ? project_.findVariable("MovingZone") : nullptr;
    if (!shown)
        return;
    shown->values.assign(project_.GetComputationalGridPtr()->cellCount(), 0.0f);
    for (const MovingObject& moving : objects)
        for (const int cell : moving.zoneCells)
            shown->values[cell] = 1;
}

const MovingObject* MovingGeometryCntrl::findZone(const FaceRegion& wall) const
{
    const auto found = std::ranges::find(objects, wall.parent, &MovingObject::object);
    return found == objects.end() ? nullptr : &*found;
}

const RigidMotion* motionOfWall(const ModelContext& project, const FaceRegion& wall)
{
    const MovingGeometryCntrl* control = project.GetMovingGeometryCntrl();
    const MovingObject* moving = control ? control->findZone(wall) : nullptr;
    return moving ? &moving->motion : nullptr;
}

int MovingGeometryCntrl::indexOf(const CompositeRegion& object) const
{
    return project_.GetRegionCntrl().findRegionIndex(object.regionId);
}

void MovingGeometryCntrl::movePoints(int objectIndex, std::span<Point> points) const
{
    const TransientCntrl& transient = project_.GetTransientCntrl();
    // The zones move to the time of the step taken in single precision.
    const double time = project_.isTransient() ? static_cast<float>(transient.GetTime(transient.GetStep())) : 0;
    for (const MovingObject& moving : objects)
        if (indexOf(*moving.object) == objectIndex)
            for (Point& point : points)
                point = moving.motion.movedPoint(point, time);
}

// ---- Files

std::string MovingGeometryCntrl::geometryFileName(const ProjectData::ProjectStore& store,
                                                  const CompositeRegion& object) const
{
    const int index = indexOf(object);
    return index < 0 ? std::string() : store.movingGeometryStore().getGeometryFileName(index);
}

void MovingGeometryCntrl::copyGeometryFiles(const ProjectData::ProjectStore& target) const
{
    if (objects.empty())
        return;
    const std::string folder = target.movingGeometryStore().getStoreDirectoryName();
    FileSystem::Directory::remove(folder, true);
    FileSystem::Directory::create(folder);
    // A process without an object's geometry gives it no record, and its share of the zone would stand still while
    // the others move: a copy that fails ends the set-up rather than being passed over.
    for (const MovingObject& moving : objects)
        if (const std::string copy = geometryFileName(target, *moving.object);
            !FileSystem::File::copyFile(geometryFileName(project_.GetStore(), *moving.object), copy))
            throw std::runtime_error("Failed to write " + copy + "!\n");
}

void MovingGeometryCntrl::writeMovingGeometry(int step) const
{
    if (!project_.settings().allowMovingGeometries || !project_.isTransient())
        return;
    FileSystem::OutputFile file(project_.GetStore().getIndexedFileName(step, stateSuffix));
    if (!file)
        return; // the regions file holds the same cells and faces
    file << "nObjects: " << objects.size() << '\n';
    for (const MovingObject& moving : objects) {
        const Members members(*moving.object);
        file << "Object: " << moving.object->name << "  Number= " << moving.object->index << '\n'
             << "nVolumeRegions: " << members.volumes.size() << '\n';
        for (int position = 0; const VolumeRegion* volume : members.volumes) {
            file << "VolReg: " << position++ << "\nSize:  " << volume->size() << '\n';
            for (const int cell : volume->cells)
                file << cell << '\n';
        }
        file << "nFaceRegions: " << members.surfaces.size() << '\n';
        for (int position = 0; const FaceRegion* surface : members.surfaces) {
            file << "FaceReg: " << position++ << "\nSize:  " << surface->size() << '\n';
            for (int i = 0; i < surface->size(); ++i)
                file << surface->faces[i] << "  " << surface->cells[i] << '\n';
        }
    }
    file.commit();
}

bool MovingGeometryCntrl::readMovingGeometry()
{
    if (objects.empty() || !project_.isTransient())
        return false;
    FileSystem::Kvifstream file(
        project_.GetStore().getIndexedFileName(project_.GetTransientCntrl().GetStep(), stateSuffix));
    if (!file)
        return false;
    readLine(file);
    // Counts other than those of the object's members are of another model: the file is refused rather than read into
    // the wrong regions.
    bool changed = false;
    for (const MovingObject& moving : objects) {
        const Members members(*moving.object);
        constexpr const char* badVolumes = "Error reading number of volume regions!\n";
        require(countAfterHeading(file, badVolumes) == std::ssize(members.volumes), badVolumes);
        for (VolumeRegion* volume : members.volumes)
            changed |= readCells(file, *volume);
        int count = 0;
        require(scanLine(readLine(file), Utilities::anyWord, count) == 2 && count == std::ssize(members.surfaces),
                "Error reading number of face regions!\n");
        for (FaceRegion* surface : members.surfaces)
            changed |= readFaces(file, *surface);
    }
    return changed;
}

} // namespace Ventrix
