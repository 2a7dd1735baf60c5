#pragma once

#include "Ventrix/Attributes/Flow/Motion.h"

#include <array>
#include <span>
#include <vector>

namespace ProjectData {
class ProjectStore;
}

namespace Ventrix {

class CompositeRegion;
class FaceRegion;
class ModelContext;
class VolumeRegion;

/// An object in rigid motion, and the air around it. The grid does not move: the object's walls drag the air, and with
/// a moving reference frame the flow of the zone is that which an observer on the object sees as steady.
struct MovingObject {
    CompositeRegion* object = nullptr;
    std::vector<int> zoneCells;
    std::array<std::vector<int>, 3> zoneFaces; ///< the open faces of those cells, by axis
    RigidMotion motion;
    bool useMRF = false;
};

/// Finds the objects of a model that move. Only a multi-level grid has any.
class MovingGeometryCntrl {
public:
    explicit MovingGeometryCntrl(ModelContext& project) : project_(project) {}

    std::vector<MovingObject> objects;

    /// An object moves when it has a `Motion` that is not zero, and a surface in `geometryFileName`. Collective.
    void setUp();
    /// Null unless the wall is a direct member of a moving object.
    const MovingObject* findZone(const FaceRegion& wall) const;
    /// Moves points of the object with that region number from their start to the time of the current step.
    void movePoints(int objectIndex, std::span<Point> points) const;

    /// Where a store keeps the surface of an object; empty for an object that is not among the project's regions.
    std::string geometryFileName(const ProjectData::ProjectStore& store, const CompositeRegion& object) const;
    /// Replaces the surfaces in another store by the project's.
    void copyGeometryFiles(const ProjectData::ProjectStore& target) const;

    /// The cells and faces of the objects at a time step; a negative one names the latest state.
    void writeMovingGeometry(int step) const;
    /// Takes them from the file of the current step, if there is one, and returns whether any has changed.
    bool readMovingGeometry();

private:
    int indexOf(const CompositeRegion& object) const;
    const VolumeRegion* findZoneRegion(const CompositeRegion& object) const;
    std::vector<int> findZoneCells(const CompositeRegion& object) const;
    void showZones() const;

    ModelContext& project_;
};

/// Null for a wall at rest.
const RigidMotion* motionOfWall(const ModelContext& project, const FaceRegion& wall);

} // namespace Ventrix
