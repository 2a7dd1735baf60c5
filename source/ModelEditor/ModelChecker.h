#pragma once

#include "EntityModel/Checker.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace RoomConstructor {
class RoomGeometryBuilder;
class RoomGeometryEditor;
} // namespace RoomConstructor

namespace DavoroDED {

/// What judges the open model and keeps its derived values up to date. Every run builds the model's parts afresh on the
/// editor's builder, so nothing judges the parts of an earlier edit; the parts are dropped again afterwards.
class AbstractModelChecker {
public:
    /// A check of the whole model that comes before the entity checkers, such as that every reference leads somewhere.
    using Precheck = std::function<void(EntityModel::Entity& root, std::vector<EntityModel::EntityError>& findings)>;

    void setGeometryBuilder(RoomConstructor::RoomGeometryBuilder* builder) { builder_ = builder; }
    void addEntityChecker(std::unique_ptr<EntityModel::Checker> checker);
    void addCalculator(std::unique_ptr<EntityModel::Calculator> calculator);
    void addPrecheck(std::string label, Precheck precheck);

    const std::vector<std::unique_ptr<EntityModel::Checker>>& entityCheckers() const { return checkers_; }
    const std::vector<std::unique_ptr<EntityModel::Calculator>>& calculators() const { return calculators_; }
    std::vector<std::string> precheckLabels() const;

    /// Runs the calculators, in the order of registration.
    void calculate(EntityModel::Entity& root);
    /// The calculators, then the prechecks, then the entity checkers, then the shapes that could not be made: one group
    /// of findings for each that found something, under its label. Throws when no builder is set.
    std::vector<EntityModel::EntityError> check(EntityModel::Entity& root);

    void clear();

private:
    RoomConstructor::RoomGeometryBuilder& builder() const;

    RoomConstructor::RoomGeometryBuilder* builder_ = nullptr;
    std::vector<std::unique_ptr<EntityModel::Checker>> checkers_;
    std::vector<std::unique_ptr<EntityModel::Calculator>> calculators_;
    std::vector<std::pair<std::string, Precheck>> prechecks_;
};

/// The editor's registries that outlive any one model.
class EntityManager {
public:
    static AbstractModelChecker& getModelChecker();
    /// What the 3D view moves entities through; the manager keeps it, in place of the one before. Null until set.
    static void setGeometryEditor(RoomConstructor::RoomGeometryEditor* editor);
    static RoomConstructor::RoomGeometryEditor* getGeometryEditor();
};

} // namespace DavoroDED
