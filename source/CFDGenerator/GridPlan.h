#pragma once

#include "CFDGenerator/GridLayout.h"
#include "CFDGenerator/Rectangle.h"
#include "EntityModel/TypeRef.h"

#include <optional>

namespace CFDGenerator {

class GridRules;

/// What the objects of a model ask of its grid. A `rule` is the entity type whose row of the grid rules applies.
class GridPlan {
public:
    // The solution control's. What it leaves out follows from the rules.
    std::optional<double> largestCell;   ///< m, before refinement
    std::optional<double> mergeDistance; ///< m: edges that are nearer share a line
    std::optional<int> levels;           ///< of every object that is refined at all

    /// Lines through the sides of the box, which may be flat. Those of one box are never merged.
    void addEdges(const Box& box);
    /// Lines through its sides, and fine cells in and around it.
    void resolve(const Box& box, EntityModel::TypeRef rule);
    /// Lines through its edges, and fine cells in the air that it faces.
    void resolve(const Rectangle& rectangle, EntityModel::TypeRef rule);
    /// Only the fine cells.
    void refineBefore(const Rectangle& rectangle, EntityModel::TypeRef rule);

    /// Throws when the cell size would give more cells than a grid can have.
    GridLayout layout(const Box& domain, EntityModel::TypeRef domainRule, const GridRules& rules) const;

private:
    struct Zone {
        Box box;
        EntityModel::TypeRef rule;
        std::optional<Side> closedSide; ///< the margin is left out there
    };

    std::vector<Box> boxes_;
    std::vector<Zone> zones_;
};

} // namespace CFDGenerator
