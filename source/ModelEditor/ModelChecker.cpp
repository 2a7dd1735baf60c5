#include "ModelEditor/ModelChecker.h"

#include "EntityModel/EntityError.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "ModelEditor/GeometryEditor.h"

#include <stdexcept>

namespace DavoroDED {

using EntityModel::EntityError;

void AbstractModelChecker::addEntityChecker(std::unique_ptr<EntityModel::Checker> checker)
{
    checkers_.push_back(std::move(checker));
}

void AbstractModelChecker::addCalculator(std::unique_ptr<EntityModel::Calculator> calculator)
{
    calculators_.push_back(std::move(calculator));
}

void AbstractModelChecker::addPrecheck(std::string label, Precheck precheck)
{
    prechecks_.emplace_back(std::move(label), std::move(precheck));
}

std::vector<std::string> AbstractModelChecker::precheckLabels() const
{
    std::vector<std::string> labels;
    for (const auto& [label, precheck] : prechecks_)
        labels.push_back(label);
    return labels;
}

RoomConstructor::RoomGeometryBuilder& AbstractModelChecker::builder() const
{
    if (!builder_)
        throw std::logic_error("The model checker has no geometry builder.");
    return *builder_;
}

namespace {

/// Drops the parts of a run however it ends.
struct PartsOfOneRun {
    RoomConstructor::RoomGeometryBuilder& builder;
    ~PartsOfOneRun() { builder.deleteParts(); }
};

} // namespace

void AbstractModelChecker::calculate(EntityModel::Entity& root)
{
    PartsOfOneRun parts{builder()};
    Geometry::Part& model = parts.builder.buildPart(root);
    for (const auto& calculator : calculators_)
        calculator->calculateDerivedData(model);
}

std::vector<EntityError> AbstractModelChecker::check(EntityModel::Entity& root)
{
    PartsOfOneRun parts{builder()};
    Geometry::Part& model = parts.builder.buildPart(root);
    // The derived values first, such as the totals of power, which the checks may read.
    for (const auto& calculator : calculators_)
        calculator->calculateDerivedData(model);
    std::vector<EntityError> groups;
    const auto collect = [&](const std::string& label, const auto& find) {
        std::vector<EntityError> findings;
        find(findings);
        for (EntityError& finding : findings)
            EntityModel::EntityErrorFactory::lookupMessageAndPopulateError(finding);
        if (!findings.empty())
            groups.emplace_back(&root, label).addErrors(findings);
    };
    for (const auto& [label, precheck] : prechecks_)
        collect(label, [&, &precheck = precheck](auto& findings) { precheck(root, findings); });
    for (const auto& checker : checkers_) {
        checker->setRootEntity(&root);
        collect(checker->getLabel(), [&](auto& findings) { checker->checkEntities({&root}, findings); });
    }
    collect("Geometry", [&](auto& findings) { parts.builder.getErrors(findings); });
    return groups;
}

void AbstractModelChecker::clear()
{
    builder_ = nullptr;
    checkers_.clear();
    calculators_.clear();
    prechecks_.clear();
}

AbstractModelChecker& EntityManager::getModelChecker()
{
    static AbstractModelChecker checker;
    return checker;
}

namespace {
std::unique_ptr<RoomConstructor::RoomGeometryEditor>& geometryEditor()
{
    static std::unique_ptr<RoomConstructor::RoomGeometryEditor> editor;
    return editor;
}
} // namespace

void EntityManager::setGeometryEditor(RoomConstructor::RoomGeometryEditor* editor)
{
    geometryEditor().reset(editor);
}

RoomConstructor::RoomGeometryEditor* EntityManager::getGeometryEditor()
{
    return geometryEditor().get();
}

} // namespace DavoroDED
