#pragma once

#include "Ventrix/Exchange/Model/Entity.h"

namespace SolverExchange::Model {

/// The entity that stands for the run itself, and the paths of its values.
namespace SolutionControlPaths {
inline constexpr const char* entity = "Solution Control"; ///< both its type and its name
inline constexpr const char* iteration = "Results.Iteration";
inline constexpr const char* numberOfIterations = "Iterations.Number of Iterations";
inline constexpr const char* isFirstIteration = "Results.IsFirstIteration";
inline constexpr const char* isLastIteration = "Results.IsLastIteration";
inline constexpr const char* timeVarying = "Transient.Time Varying";
inline constexpr const char* time = "Results.Time";
inline constexpr const char* timeStep = "Transient.Definition.Time Step";
inline constexpr const char* timeStepIterations = "Transient.Definition.Time Step Number of Iterations";
inline constexpr const char* totalTime = "Transient.Definition.Total Simulation Time";
inline constexpr const char* isFirstTimeStep = "Results.IsFirstTimeStep";
inline constexpr const char* isLastTimeStep = "Results.IsLastTimeStep";
inline constexpr const char* isConverged = "Results.IsConverged";
inline constexpr const char* stopOnConvergence = "SolverExchange Control.Stop On Convergence";
inline constexpr const char* gridTotalTime = "Time Grid Total Simulation Time";
/// With the name of one of `residualVariables` after it.
inline constexpr const char* residuals = "Results.Residuals.";
inline constexpr const char* residualVariables[] = {"Temperature", "Pressure",   "Humidity",   "EP",
                                                    "KE",          "X Velocity", "Y Velocity", "Z Velocity"};
} // namespace SolutionControlPaths

/// Owns the top-level entities, and is the libraries' way to all of them.
class EntityCollection final
    : public OrvixSDK::Handle<OrvixSDK::Model::IEntityCollection, OrvixSDK::HandleKind::EntityCollection> {
public:
    using Status = OrvixSDK::Status;
    using IEntity = OrvixSDK::Model::IEntity;

    /// Call `rebuildIndex` when the tree is complete.
    Entity& add(std::unique_ptr<Entity> entity) { return *entities_.emplace_back(std::move(entity)); }
    void rebuildIndex();
    void clear();
    void walk(const Attribute::Visit& visit) const;
    /// Null when there is none.
    Entity* findEntity(const EntityId& id) const;
    /// What the solution control says; false when it cannot.
    bool isTimeVarying() const;
    void describe(ExchangeRecord& r);

    Status getNumberOfEntities(std::uint64_t& count) const override;
    Status getEntity(std::uint64_t index, IEntity*& entity) override;
    Status getEntity(std::uint64_t index, const IEntity*& entity) const override;
    Status getNumberOfAllEntities(std::uint64_t& count) const override;
    Status countEntitiesByTypeAndName(Text type, Text name, std::uint64_t& count) const override;
    Status getSolutionControl(IEntity*& entity) override;
    Status getSolutionControl(const IEntity*& entity) const override;
    Status getEntityFromAll(std::uint64_t index, IEntity*& entity) override;
    Status getEntityFromAll(std::uint64_t index, const IEntity*& entity) const override;
    Status findEntityByTypeAndName(Text type, Text name, std::uint64_t occurrence, IEntity*& entity) override;
    Status findEntityByTypeAndName(Text type, Text name, std::uint64_t occurrence,
                                   const IEntity*& entity) const override;
    Status countEntitiesByType(Text type, std::uint64_t& count) const override;
    Status countEntitiesById(const EntityId& id, std::uint64_t& count) const override;
    Status findEntityByType(Text type, std::uint64_t occurrence, IEntity*& entity) override;
    Status findEntityByType(Text type, std::uint64_t occurrence, const IEntity*& entity) const override;
    Status findEntityById(const EntityId& id, IEntity*& entity) override;
    Status findEntityById(const EntityId& id, const IEntity*& entity) const override;

private:
    using Entities = std::vector<Entity*>;
    Entities ofType(const std::string& type) const;
    Entities named(const std::string& type, const std::string& name) const;
    Entities withId(const EntityId& id) const;
    Entities solutionControls() const { return named(SolutionControlPaths::entity, SolutionControlPaths::entity); }

    std::vector<std::unique_ptr<Entity>> entities_;
    Entities allEntities_; ///< each before those in it
};

/// Names an attribute by its entity and the path below that; an empty path is the entity itself.
struct AttributeReference {
    EntityId entityId = newEntityId(); ///< at first that of no entity
    Path path = {};
    Attribute* resolved = nullptr;

    /// A path that leads nowhere gives null. Without the entity nothing changes.
    void resolve(const EntityCollection& entities);
    /// `findPathBelow` in the resolved entity; null without one.
    Attribute* findBelow(std::string_view dottedPath) const;
    void describe(ExchangeRecord& r);
    bool operator==(const AttributeReference& other) const
    {
        return entityId == other.entityId && resolved == other.resolved;
    }
};

} // namespace SolverExchange::Model
