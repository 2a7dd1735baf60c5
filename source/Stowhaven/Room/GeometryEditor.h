#pragma once

#include "EntityModel/Entity.h"

namespace Geometry {

/// Places the items of a room on the tiles of its raised floor, and applies the defaults that follow an edit. Tiles
/// are 600 mm squares from the room's origin: letters count along x (A, B, ..., Z, AA, ...) and numbers along z,
/// from 1, so "C07" is the third tile along x and the seventh along z.
class GeometryEditor {
public:
    static constexpr double tileSize = 0.6; ///< m

    /// Centres the item's footprint on the tile; the parts may come in either order ("C", "07" or "07", "C"). False,
    /// with nothing changed, for a name that is no tile.
    bool locateEntity(EntityModel::Entity& entity, const std::string& first, const std::string& second) const;
    /// Writes the tile under the centre of the item's footprint into its "Floor Tile".
    void updateFloorTileLocation(EntityModel::Entity& entity) const;
    /// The defaults that follow an edit of `path`. Only a power strip's number of circuits has any: the circuits
    /// beyond it lose their phases.
    void applyPostEditDefaults(EntityModel::Entity& entity, const EntityModel::AttributePath& path,
                               const std::string& value, const std::string& previous) const;

    /// "C07" for the tile that holds that point; empty outside the floor's positive quadrant.
    static std::string tileName(double x, double z);
};

} // namespace Geometry
