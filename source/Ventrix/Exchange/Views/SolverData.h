#pragma once

#include "OrvixSDK/SolverEvent.h"
#include "Ventrix/Exchange/Model/EntityCollection.h"

namespace Ventrix {
class ModelContext;
class TransientCntrl;
struct IterationCntrl;
} // namespace Ventrix

// A view ties one object of the solver to attributes of the exchange model.
namespace SolverInterface {

using OrvixSDK::SolverEvent;
using SolverExchange::ExchangeRecord;
using SolverExchange::Model::Attribute;
using SolverExchange::Model::AttributeReference;
using SolverExchange::Model::EntityCollection;
namespace ValueIndex = SolverExchange::Model::ValueIndex;

/// What the views see of a solve.
struct SolveState {
    Ventrix::ModelContext& model;
    Ventrix::IterationCntrl& iteration;
    Ventrix::TransientCntrl& transient;
    /// The stop test of this step's latest outer iteration. Each test takes a sample, so only the loop makes one.
    bool converged = false;
    /// The residuals of this steady step stand at a floor where the answer no longer moves: a solve that stops on
    /// convergence ends at this iteration, as a converged one does, though it has not converged.
    bool atFloor = false;
    bool stopOnConvergence = true;
};

/// Views publish before the event handler runs, and take its inputs afterwards.
enum class Phase { BeforeHandler = 1, AfterHandler = 2 };

/// The values are stored in files.
enum class SolverDataType {
    Project = 1,
    Controller = 1001,
    Sensor = 1002,
    ACUCooling = 1003,
    HeatExchanger = 1004,
    CurveControl = 1005,
    ValueControl = 1006,
    Environment = 1007,
    FaceRegion = 2001,
    VolumeRegion = 2002
};

/// Throws std::logic_error, naming the code, for any other code.
std::string solverDataTypeName(SolverDataType type);

using Indexes = std::initializer_list<int>;
inline constexpr Indexes atStart = {ValueIndex::Initial, ValueIndex::Final};
inline constexpr Indexes atStepEnd = {ValueIndex::IterationStart, ValueIndex::Current};
inline constexpr Indexes atCurrent = {ValueIndex::Current};

/// An attribute as a view uses it: without access checks. Every use of one that was not found is skipped.
class Slot {
public:
    Slot(Attribute* attribute = nullptr) : attribute_(attribute) {}
    explicit operator bool() const { return attribute_ != nullptr; }
    Attribute* operator->() const { return attribute_; }

    void write(float value, Indexes indexes) const;
    void write(int value, Indexes indexes) const;
    void write(bool value, Indexes indexes) const;
    /// Each returns whether there is an attribute; without one the target stays.
    bool take(float& target, int index = ValueIndex::Current) const;
    bool take(int& target) const;
    bool take(bool& target) const;

private:
    Attribute* attribute_;
};

class SolverDataAbstract {
public:
    virtual ~SolverDataAbstract() = default;
    virtual SolverDataType getTypeId() const = 0;
    /// Finds the solver's object and the attributes. `solve` outlives the events.
    virtual void attach(const EntityCollection& entities, SolveState& solve) = 0;
    virtual void describe(ExchangeRecord& r) = 0;
    /// Collective. Iterations and time steps are alike to a view.
    void onEvent(SolverEvent event, Phase phase);

protected:
    virtual void onStart(Phase, bool /*isContinue*/) {}
    virtual void onStepStart(Phase) {}
    virtual void onStepEnd(Phase) {}
    virtual void onControllerUpdate(Phase) {}
    virtual void onFinish(Phase, bool /*isCancelled*/) {}
    virtual void onError(Phase) {}
};

/// Makes a view a product of the factory.
template <class View, SolverDataType type, class Base = SolverDataAbstract>
class SolverDataBaseEx : public Base, public SolverExchange::Described<View> {
public:
    static std::string getID() { return solverDataTypeName(type); }
    SolverDataType getTypeId() const final { return type; }
};

/// Moves the entries of every chronological value, so that each keeps the role of its index.
void advanceModelData(const EntityCollection& entities, SolverEvent event, Phase phase, bool firstIteration);

} // namespace SolverInterface
