#pragma once

#include "EntityModel/Checker.h"
#include "SolveJob/ProgressBaseObject.h"

namespace RoomConstructor {
class RoomGeometryBuilder;
}

namespace CFDSolveJob {

/// The process's builder, made at first use. It owns all parts.
RoomConstructor::RoomGeometryBuilder& roomGeometryBuilder();
/// Makes the given builder, or none, the process's, and fills the process's list of calculators anew.
void createCalculators(std::unique_ptr<RoomConstructor::RoomGeometryBuilder> builder);
/// Deletes the calculators, in the order of the list.
void clearCalculators();

/// Brings the parts and the derived values of a model up to date. Tasks run one after another: the end of one deletes
/// the parts of every model.
class CalculatorsTask : public ProgressBaseObject {
public:
    explicit CalculatorsTask(EntityModel::Entity& root) : root_(root) {}
    ~CalculatorsTask() override;
    CalculatorsTask(const CalculatorsTask&) = delete;
    CalculatorsTask& operator=(const CalculatorsTask&) = delete;

    Tools::ToolProgress* toolProgress() const override { return nullptr; }
    EntityModel::Entity& rootEntity() const { return root_; }

    /// The part that the task holds, else the builder's, else one built now. It is built once for a task.
    Geometry::Part& modelPart();
    /// Builds it anew after an edit of the model (force: first deleting every part of the builder), or only when the
    /// task holds none.
    Geometry::Part& buildModelPart(bool force);
    /// Forgets the part that the task holds when the builder no longer has it for the root.
    void validateModelPart();
    /// Runs the calculators over the model part: with restricted, those alone that a restricted run takes.
    void runCalculators(bool restricted = false);
    /// Makes the model ready for a check or an export.
    void buildParts();

private:
    EntityModel::Entity& root_;
    Geometry::Part* cachedPart_ = nullptr; ///< the builder's
};

} // namespace CFDSolveJob
