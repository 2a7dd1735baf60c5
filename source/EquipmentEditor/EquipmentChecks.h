#pragma once

#include "EntityModel/Checker.h"
#include "ModelEditor/Creator.h"
#include "ModelEditor/DefaultSetter.h"
#include "ModelEditor/Registries.h"

#include <memory>
#include <string>
#include <vector>

// The equipment editor's checkers, calculators, collision analysers and the tools that work on types that the suite's
// definitions do not hold yet. The checks are those that Nestrel makes before it solves an equipment model.

namespace RoomConstructor {
class RoomGeometryBuilder;
}

namespace ServerConstructor {

/// The modelling checks and the collisions under the equipment overlap rules, on the builder's parts.
class ServerEntityChecker : public EntityModel::Checker {
public:
    explicit ServerEntityChecker(const RoomConstructor::RoomGeometryBuilder& builder);
    ~ServerEntityChecker() override;
    std::string getLabel() const override { return "Equipment"; }
    void checkEntities(const EntityModel::Entities& entities, std::vector<EntityModel::EntityError>& errors) override;

private:
    std::vector<std::unique_ptr<EntityModel::Checker>> checks_;
};

/// The limits of the power that the parts dissipate.
class JouleHeatingEntityChecker : public EntityModel::Checker {
public:
    explicit JouleHeatingEntityChecker(const RoomConstructor::RoomGeometryBuilder& builder);
    ~JouleHeatingEntityChecker() override;
    std::string getLabel() const override { return "Power"; }
    void checkEntities(const EntityModel::Entities& entities, std::vector<EntityModel::EntityError>& errors) override;

private:
    std::vector<std::unique_ptr<EntityModel::Checker>> checks_;
};

/// No definition here gives a board the derived attributes that this keeps: it changes nothing.
class PCBCalculator : public EntityModel::Calculator {
public:
    /// Without a root entity it works on the whole model.
    explicit PCBCalculator(EntityModel::Entity* /*root*/) {}
    void calculateDerivedData(Geometry::Part&) override {}
};

/// The analysers of collisions among boards, supplies, chassis sides, obstructions and components. The equipment
/// overlap rules give every verdict; these add none.
#define SERVER_COLLISION_ANALYSER(Name)                                                                                \
    class Name : public Geometry::CollisionAnalyser {                                                                  \
    public:                                                                                                            \
        std::string name() const override { return #Name; }                                                            \
    };
SERVER_COLLISION_ANALYSER(BoardKeepoutCollisionAnalyser)
SERVER_COLLISION_ANALYSER(PowerSupplyCollisionAnalyser)
SERVER_COLLISION_ANALYSER(ChassisSideCollisionAnalyser)
SERVER_COLLISION_ANALYSER(ObstructionCollisionAnalyser)
SERVER_COLLISION_ANALYSER(ComponentCollisionAnalyser)

} // namespace ServerConstructor

namespace RoomConstructor {

SERVER_COLLISION_ANALYSER(SegmentCollisionAnalyser)
#undef SERVER_COLLISION_ANALYSER

/// No definition here gives an entity the geometry figures that this keeps: it changes nothing.
class GeometryCalculator : public EntityModel::Calculator {
public:
    void calculateDerivedData(Geometry::Part&) override {}
};

/// The one fluid of these definitions, a flow network's Fluid, is a choice and so never empty (Water until another is
/// chosen): it sets nothing.
class FluidDefaultSetter : public DavoroDED::DefaultSetter {
public:
    void setDefaults(EntityModel::Entity&) override {}
};

/// Draws a cable through picked points. No definition here holds cables, so it never starts and says why.
class CableCreator : public DavoroDED::Creator {
public:
    explicit CableCreator(RoomGeometryBuilder& builder) : builder_(builder) {}
    std::string name() const override { return "cable"; }
    std::string text() const override { return "Cable"; }
    bool isAvailable(const EntityModel::DataFactory& factory, std::string& why) const override;
    bool canStart(const EntityModel::Entities& selection, std::string& why) const override;
    void start(const EntityModel::Entities&) override {}
    void addPoint(const CFDGeometry::Point&) override {}
    bool finish() override { return true; }
    void cancel() override {}
    std::string status() const override { return {}; }
    RoomGeometryBuilder& builder() const { return builder_; }

private:
    RoomGeometryBuilder& builder_;
};

} // namespace RoomConstructor

namespace CabinetConstructor {

/// No definition here gives an equipment entity the perforation figures that this keeps: it changes nothing.
class PerforatedDetailsCalculator : public EntityModel::Calculator {
public:
    void calculateDerivedData(Geometry::Part&) override {}
};

/// No definition gives a fan figures derived from others (a fan tray's Air Flow is given, not derived): it changes
/// nothing.
class FanDetailsCalculator : public EntityModel::Calculator {
public:
    void calculateDerivedData(Geometry::Part&) override {}
};

} // namespace CabinetConstructor

namespace PowerSystem {

/// The totals of power of every entity that has a Total Power: its own and that of all within it.
class PowerCalculator : public EntityModel::Calculator {
public:
    PowerCalculator(EntityModel::Entity* root, bool withinChildren, std::string name);
    ~PowerCalculator() override;
    void calculateDerivedData(Geometry::Part& root) override;
    const std::string& name() const { return name_; }

private:
    std::vector<std::unique_ptr<EntityModel::Calculator>> totals_;
    std::string name_;
};

} // namespace PowerSystem

namespace WeightSystem {

/// A chassis' Weight is its inventory figure, which outside inventories and the model store's change requests write;
/// no definition gives it a weight derived from its parts, so this changes nothing rather than overwrite that figure.
class ChassisWeightCalculator : public EntityModel::Calculator {
public:
    void calculateDerivedData(Geometry::Part&) override {}
};

} // namespace WeightSystem

namespace FlowNetworkTool {

/// A vent joins only a node of an air network, as the solver requires; everything else it allows.
class FlowNetworkAttachmentFilter : public EntityModel::AttachmentFilter {
public:
    bool allows(const EntityModel::Entity& attached, const EntityModel::Entity& target) const override;
};

} // namespace FlowNetworkTool

namespace ServerConstructor {

/// An object with a place goes within the space that is solved, where the model has one (its first test chamber,
/// room or chassis, as the solver takes it): at the top of the model it would lie beside that space, with its power
/// left out of the space's totals. Materials, controls and the like go anywhere.
class SolvedSpaceAttachmentFilter : public EntityModel::AttachmentFilter {
public:
    bool allows(const EntityModel::Entity& attached, const EntityModel::Entity& target) const override;
};

/// An object of a size goes only into an owner that it fits in: each of its Width, Height and Depth no greater than
/// the owner's, where both have it. A power supply is no heat source of a processor a thirtieth of its size; a board,
/// which has a Thickness in place of a Height, is weighed by its Width and Depth alone.
class FittingAttachmentFilter : public EntityModel::AttachmentFilter {
public:
    bool allows(const EntityModel::Entity& attached, const EntityModel::Entity& target) const override;
};

} // namespace ServerConstructor
