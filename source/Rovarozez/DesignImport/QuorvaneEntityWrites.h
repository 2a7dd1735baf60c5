#pragma once

#include "EntityModel/Entity.h"

#include <functional>
#include <string_view>

// How the design import writes entities. Most writes do not throw: a value that the model refuses is lost, so each
// refusal is told to an observer, which tests use to find paths that the data definition lacks.
namespace Quorvane {

using RefusalObserver = std::function<void(const EntityModel::Entity&, const EntityModel::AttributePath&)>;
/// Until the result is destroyed.
class RefusalObservation {
public:
    explicit RefusalObservation(RefusalObserver observer);
    ~RefusalObservation();
    RefusalObservation(const RefusalObservation&) = delete;
    RefusalObservation& operator=(const RefusalObservation&) = delete;

private:
    RefusalObserver previous_;
};

/// Null when the entity model cannot make it there.
EntityModel::Entity* createEntity(EntityModel::TypeRef type, EntityModel::Entity* parent,
                                  const EntityModel::AttributePath& list);
void setText(EntityModel::Entity& entity, const EntityModel::AttributePath& path, std::string_view text);
void setChoice(EntityModel::Entity& entity, const EntityModel::AttributePath& path, EntityModel::TypeRef choice);
/// In SI units: m, W, degrees, °C.
void setNumber(EntityModel::Entity& entity, const EntityModel::AttributePath& path, double value);
void setInteger(EntityModel::Entity& entity, const EntityModel::AttributePath& path, long long value);
/// Throws std::runtime_error when the model refuses it.
void setValueOrThrow(EntityModel::Entity& entity, const EntityModel::AttributePath& path, std::string_view text);

/// The path of an item of a counted group or of an entity of a list, from 0.
EntityModel::AttributePath itemPath(const EntityModel::AttributePath& list, std::size_t index);

} // namespace Quorvane
