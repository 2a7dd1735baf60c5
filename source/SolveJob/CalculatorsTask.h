#pragma once

#include "EntityModel/Checker.h"
#include "SolveJob/ProgressBaseObject.h"

namespace RoomConstructor {
class RoomGeometryBuilder;
}

namespace CFDSolveJob {

/// The process's builder, made at first use. It owns all parts.
RoomConstructor::RoomGeometryBuilder& roomGeometryBuilder();
/// Fills and empties the process's list of calculators.
void createCalculators();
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

    /// Built when the builder does not have it.
    Geometry::Part& modelPart();
    /// Builds it anew, after an edit of the model.
    Geometry::Part& buildModelPart();
    /// A restricted run, that of the flow networks alone, runs none of the calculators, which all derive values of
    /// the CFD model.
    void runCalculators(bool restricted = false);
    /// Makes the model ready for a check or an export.
    void buildParts();

private:
    EntityModel::Entity& root_;
};

} // namespace CFDSolveJob
