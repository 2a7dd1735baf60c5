#pragma once

#include "EntityModel/EntityError.h"

#include <optional>

namespace Geometry {
class Part;
}
namespace ProjectData {
class ProjectStore;
}
namespace Tools {
class ToolProgress;
}
namespace Ventrix {
class Project;
}

// From a solved store back to the model. The "Simulation Results" of the solution control are the solve job's to write.

namespace CFDGenerator {

/// A saved step of a transient solve.
struct ResultTime {
    int step = 0;
    double time = 0; ///< s
    /// The first that this post-processor is given: the points of the curves at and after `time` are dropped.
    bool isFirst = false;
};

/// Writes the results that a project holds under the "Simulation Results" of the entities that its regions stand for.
class PostProcessor {
public:
    /// The project was read for post-processing from a generated store, and initialised for viewing. Both outlive this.
    PostProcessor(Ventrix::Project& project, Geometry::Part& model);
    ~PostProcessor();

    /// Once without a time for a steady solve. For a transient one once for each saved step, in order, after the step
    /// was read into the project: it adds a point to each curve, and the plain values are those of the last.
    void extractMonitorData(std::optional<ResultTime> time = {});

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// Takes the results out of all entities of the model.
void clearResults(EntityModel::Entity& root);

/// The errors of a project that was read from a generated store, each as a finding of the entity that it concerns, or
/// else of the root: critical, or a warning.
std::vector<EntityModel::EntityError> entityErrorsOf(const Ventrix::Project& project, const EntityModel::Entity& root);

} // namespace CFDGenerator
