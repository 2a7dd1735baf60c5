// Objects that move.
#include "CFDGenerator/CaseBuilder.h"

#include "CFDGeometry/Surfaces/TriangularMeshSurface.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/MovingGeometry/MovingGeometryCntrl.h"
#include "Ventrix/Project/Project.h"

namespace CFDGenerator {

using namespace Ventrix;

void CaseBuilder::setMotion(CompositeRegion& object, const ObjectMotion& given, std::vector<int> zoneCells)
{
    if (grid_.kind() != GridKind::MultiLevel)
        throw std::runtime_error(object.name + " moves, which needs the multi-level grid.");
    if (given.angularSpeed != 0 && given.axis == Vector{})
        throw std::runtime_error(object.name + " turns, but its axis has no direction.");
    project_->settings().allowMovingGeometries = true;

    Motion& motion = attach<Motion>(object);
    motion.motion = {.axisPosition = given.centre,
                     .axisDirection = normalized(given.axis),
                     .rotationalSpeed = -given.angularSpeed,
                     .velocity = given.velocity};
    motion.axisPositionType = Motion::AxisPositionType::Given;
    motion.useMRF = !zoneCells.empty();
    if (motion.useMRF)
        addVolume({object.name, object.regionId, PartType::MotionZone}, std::move(zoneCells));
    movingObjects_.push_back(&object);
}

/// The surface of a moving object is that of its grid faces.
void CaseBuilder::writeMovingSurfaces() const
{
    for (const CompositeRegion* object : movingObjects_) {
        std::vector<FaceRegion*> regions;
        object->CollectObjectFaceRegions(regions, false);
        std::vector<CFDGeometry::Triangle> triangles;
        for (const FaceRegion* region : regions)
            for (const int face : region->faces) {
                const Box box = grid_.faceBounds(face);
                const int along = CFDGeometry::firstTangent(grid_.faceDirection(face));
                Point second = box.min, fourth = box.max;
                std::swap(second[along], fourth[along]);
                triangles.push_back(CFDGeometry::Triangle::fromCorners(box.min, second, box.max));
                triangles.push_back(CFDGeometry::Triangle::fromCorners(box.min, box.max, fourth));
            }
        const ProjectData::ProjectStore& store = project_->GetStore();
        store.movingGeometryStore().create();
        CFDGeometry::TriangularMeshSurface(triangles, vertexTolerance)
            .writeFile(project_->GetMovingGeometryCntrl()->geometryFileName(store, *object));
    }
}

} // namespace CFDGenerator
