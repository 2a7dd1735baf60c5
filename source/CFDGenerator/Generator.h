#pragma once

#include "CFDGenerator/GenerationOptions.h"
#include "EntityModel/EntityError.h"

namespace Geometry {
class Part;
}
namespace ProjectData {
class ProjectStore;
}
namespace Tools {
class ToolProgress;
}

// From a model to the store that the solver reads. `model` is the part of the root, which has a solution control.
// `progress` may be null. A solution type that the generator does not make, and any failure that is no fault of one
// object, is thrown. The store's "timings" and "testtimings" files are the solve job's, and are left as they are.

namespace CFDGenerator {

struct GenerationResult {
    /// Faults of the model, each with its object. With a critical one the store is as it was.
    std::vector<EntityModel::EntityError> findings;
    bool cancelled = false; ///< it gave up before it changed the store
    bool gridReused = false;
    /// The store goes on from its earlier solution. Otherwise nothing of an earlier one is left in it.
    bool continued = false;
};

/// Writes the grid alone into the store, which is made if need be, and reports its number of cells.
GenerationResult generateGrid(Geometry::Part& model, const ProjectData::ProjectStore& store,
                              const GenerationOptions& options, Tools::ToolProgress* progress);

/// Writes all that `Ventrix::solve` reads, the exports that the solution control asks for among it, and which entity
/// each region stands for. When a solution cannot be continued because the grid has changed, it restarts and warns.
GenerationResult generate(Geometry::Part& model, const ProjectData::ProjectStore& store,
                          const GenerationOptions& options, Tools::ToolProgress* progress);

struct ZoomInSource;

/// In place of `generate` for a solution of the type ZoomIn: the room's grid and case as `generate` makes them, and for
/// each side that lies inside the source's room the source's solution beyond it, in the store's boundary fields.
/// Throws, saying why, when the source holds no solution, cannot be read, or does not hold the room.
GenerationResult generateSubProject(Geometry::Part& model, const ProjectData::ProjectStore& store,
                                    const GenerationOptions& options, const ZoomInSource& source,
                                    Tools::ToolProgress* progress);

/// In place of `generate` when that may be skipped: makes the data in the store ready for another solve, which
/// continues or restarts as the options say. Throws when the store will not do; the caller then generates.
GenerationResult reuseGeneratedData(Geometry::Part& model, const ProjectData::ProjectStore& store,
                                    const GenerationOptions& options, Tools::ToolProgress* progress);

/// Tells the number of cells of the data that the store already holds, if any.
void reportProgressGridCount(const ProjectData::ProjectStore& store, Tools::ToolProgress* progress);

/// What the store already holds for this very model and these options. Nothing for an empty or damaged store.
SkipInfo skipCFDGeneration(const EntityModel::Entity& root, const ProjectData::ProjectStore& store,
                           const GenerationOptions& options);

/// Whether the store holds data generated from inputs other than the model's now. False for a store without any.
bool isGeneratedFromOtherInputs(const EntityModel::Entity& root, const ProjectData::ProjectStore& store,
                                const GenerationOptions& options);

/// Throws, with the reason, when the store holds a solution that a solve of this type cannot continue. An empty store
/// is fine.
void checkCompatibilityForContinue(const ProjectData::ProjectStore& store, Ventrix::SolutionType solutionType);

} // namespace CFDGenerator
