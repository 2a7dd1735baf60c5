#pragma once

#include "EntityModel/TypeRef.h"

#include <map>
#include <string>

namespace CFDGenerator {

/// How the grid treats the entities of one type.
struct GridRule {
    // Of the space that is solved, where the solution control gives no cell size
    double largestCell = 0; ///< m; 0: no limit
    double leastCells = 1;  ///< that the space is divided into before any refinement

    // Of an object
    int levels = 0;    ///< how often the cells at it are halved
    double margin = 0; ///< how far from it that reaches, in coarsest cells
};

/// The rules of a CSV file, such as config/GridRules/GridRules.csv.
class GridRules {
public:
    /// An empty path stands for that file. Throws, with the file and the row, for one that is missing or damaged.
    explicit GridRules(std::string path);

    /// A type that has no row gets no refinement.
    GridRule of(EntityModel::TypeRef type) const;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::map<EntityModel::TypeRef, GridRule> rules_;
};

} // namespace CFDGenerator
