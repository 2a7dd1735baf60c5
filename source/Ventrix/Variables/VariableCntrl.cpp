#include "Ventrix/Variables/VariableCntrl.h"

#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Variables/Concentration.h"
#include "Ventrix/Variables/Humidity.h"
#include "Ventrix/Variables/Pressure.h"
#include "Ventrix/Variables/Temperature.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace Ventrix {

VariableCntrl::VariableCntrl() : VariableStore("Variable Control", {"fields"}) {}

VariableCntrl::~VariableCntrl() = default;

// ---- The solved variables

std::unique_ptr<Variable> VariableCntrl::createVariable(std::string_view variableName)
{
    for (int axis = 0; axis < 3; ++axis)
        if (variableName == VariableNames::velocity[axis])
            return std::make_unique<VelocityComponent>(axis);
    if (variableName == VariableNames::pressure)
        return std::make_unique<Pressure>();
    if (variableName == VariableNames::temperature)
        return std::make_unique<Temperature>();
    if (variableName == VariableNames::humidity)
        return std::make_unique<Humidity>();
    if (variableName.starts_with(VariableNames::concentrationPrefix))
        return std::make_unique<Concentration>(variableName);
    return std::make_unique<Variable>(variableName);
}

void VariableCntrl::updateLists()
{
    variables.clear();
    concentrations.clear();
    velocity = {};
    temperature_ = nullptr;
    pressure_ = nullptr;
    humidity_ = nullptr;
    for (const std::unique_ptr<Variable>& owned : owned_) {
        Variable* variable = owned.get();
        variable->index = static_cast<int>(variables.size());
        variables.push_back(variable);
        if (variable->isConcentration())
            concentrations.push_back(variable);
        if (auto* component = dynamic_cast<VelocityComponent*>(variable))
            velocity.at(component->direction) = component;
        if (!temperature_)
            temperature_ = dynamic_cast<Temperature*>(variable);
        if (!pressure_)
            pressure_ = dynamic_cast<Pressure*>(variable);
        if (!humidity_)
            humidity_ = dynamic_cast<Humidity*>(variable);
    }
    if (humidity_)
        humidity_->temperatureLink = temperature_;
}

Variable& VariableCntrl::registerVariable(std::unique_ptr<Variable> variable)
{
    if (variable->isMomentumField() && !storeMomentumFields)
        variable->storeField = false;
    owned_.push_back(std::move(variable));
    updateLists();
    return *owned_.back();
}

void VariableCntrl::removeVariable(const Variable* variable)
{
    std::erase_if(owned_, [=](const std::unique_ptr<Variable>& owned) { return owned.get() == variable; });
    updateLists();
}

void VariableCntrl::deleteVariables()
{
    owned_.clear();
    updateLists();
}

void VariableCntrl::specialiseVariables()
{
    for (std::unique_ptr<Variable>& owned : owned_) {
        const Variable& old = *owned;
        if (typeid(old) != typeid(Variable))
            continue;
        std::unique_ptr<Variable> special = createVariable(old.name);
        if (const Variable& made = *special; typeid(made) == typeid(Variable))
            continue;
        const int direction = special->direction;
        const EquationKind kind = special->kind;
        special->copyFrom(old);
        special->direction = direction;
        special->kind = kind;
        owned = std::move(special);
    }
    updateLists();
}

Variable* VariableCntrl::findVariable(std::string_view variableName) const
{
    for (Variable* variable : variables)
        if (Variable* found = variable->findVariable(variableName))
            return found;
    return nullptr;
}

Variable* VariableCntrl::getVariable(int i) const
{
    return i >= 0 && i < std::ssize(variables) ? variables[i] : nullptr;
}

VelocityComponent* VariableCntrl::getVelocityComponent(int axis) const
{
    return axis >= 0 && axis < 3 ? velocity[axis] : nullptr;
}

// ---- What is stored

void VariableCntrl::setErrorFields(bool on)
{
    errorFields = on;
    errorFieldFile = {on ? "errorfields" : "", false};
}

void VariableCntrl::setKeepsOtherFields(bool on)
{
    otherFieldsFile = {on ? "otherfields" : ""};
}

// One rule for every switch: on adds the group's file once, off removes it. The conductivity components are removed
// by their own switch whether or not the conductivity is stored, where they once stayed, their file still written,
// while their switch read off. The names of the embedded variables are given at construction.
void VariableCntrl::setStored(bool& flag, bool on, std::vector<Variable*> members, std::string extension)
{
    flag = on;
    if (on)
        addAuxiliaryContainer(std::move(members), {std::move(extension)});
    else
        for (const Variable* member : members)
            removeAuxiliaryVariable(member);
}

void VariableCntrl::setStoreTotalPressure(bool on)
{
    setStored(storeTotalPressure, on, {&totalPressure}, "totalpressure");
}

void VariableCntrl::setStoreDensity(bool on)
{
    setStored(storeDensity, on, {&density}, "density");
}

void VariableCntrl::setStoreLaminarViscosity(bool on)
{
    setStored(storeLaminarViscosity, on, {&laminarViscosity}, "laminarviscosity");
}

void VariableCntrl::setStoreConductivity(bool on)
{
    setStored(storeConductivity, on, {&conductivity}, "conductivity");
}

void VariableCntrl::setStoreSpecificHeat(bool on)
{
    setStored(storeSpecificHeat, on, {&specificHeat}, "specificheat");
}

void VariableCntrl::setStoreHeatFluxes(bool on)
{
    setStored(storeHeatFluxes, on, {&heatFluxMagnitude, &heatFlux[0], &heatFlux[1], &heatFlux[2]}, "heatflux");
}

void VariableCntrl::setStoreConductivityComponents(bool on)
{
    auto& [k1, k2, k3] = conductivityComponents;
    setStored(storeConductivityComponents, on, {&k1, &k2, &k3}, "conductivitycomponents");
}

// Switched on again, the momentum fields are stored again, which a switch that only ever cleared the flag would not do.
void VariableCntrl::setStoreMomentumFields(bool on)
{
    storeMomentumFields = on;
    for (Variable* variable : variables)
        if (variable->isMomentumField())
            variable->storeField = on;
}

// ---- Operations on all the variables

void VariableCntrl::resize(int cellCount)
{
    for (Variable* variable : variables)
        variable->resize(cellCount);
    if (errorFields)
        allocateErrorFields();
    for (VelocityComponent* component : velocity)
        if (component)
            component->resizeOtherValues(cellCount);
    density.resize(cellCount);
}

void VariableCntrl::initialiseAll()
{
    for (Variable* variable : variables)
        variable->initialise();
}

void VariableCntrl::setSolutionMatrix(SolutionMatrix* matrix)
{
    for (Variable* variable : variables)
        variable->setSolutionMatrix(matrix);
}

void VariableCntrl::useTypedFieldsForMixedPrecision()
{
    for (Variable* variable : variables)
        if (variable->isTemperature() || variable->isPressure()) {
            variable->useTypedField = true;
            variable->createTypedField();
        }
}

void VariableCntrl::allocateErrorFields()
{
    for (Variable* variable : variables)
        variable->resizeErrorField();
}

void VariableCntrl::storePreviousValues()
{
    for (Variable* variable : variables)
        variable->storePreviousValues();
}

void VariableCntrl::resetFlowResiduals()
{
    for (Variable* v : variables)
        if (v->isPressure() || v->isVelocityComponent() || v->isTurbulenceVariable()) {
            v->finalResidual = v->initialResidual = 0;
            v->residualNormaliser = 1;
        }
}

void VariableCntrl::clearMemory()
{
    for (Variable* variable : variables)
        variable->clearMemory();
    for (Variable* field : {&velocityMagnitude, &totalPressure, &density, &laminarViscosity, &conductivity,
                            &specificHeat, &heatFluxMagnitude})
        field->clearMemory();
    for (auto* components : {&cellVelocity, &heatFlux, &conductivityComponents})
        for (Variable& component : *components)
            component.clearMemory();
}

bool VariableCntrl::anyVariableUsesAMG() const
{
    return std::ranges::any_of(variables, [](const Variable* variable) { return variable->usesMultigrid(); });
}

bool VariableCntrl::isConverged(float factor) const
{
    return std::ranges::all_of(variables, [=](const Variable* variable) { return variable->isConverged(factor); });
}

// ---- Derived fields

void VariableCntrl::prepareVelocityMagnitude()
{
    if (!velocity[0])
        removeAuxiliaryVariable(&velocityMagnitude);
    else if (!isAuxiliary(&velocityMagnitude))
        auxiliaryContainers.insert(auxiliaryContainers.begin(), {{&velocityMagnitude}, {}}); // it has no file
}

void VariableCntrl::updateCellVelocities()
{
    prepareVelocityMagnitude();
    if (!velocity[0])
        return;
    for (int axis = 0; axis < 3; ++axis)
        if (velocity[axis]) {
            cellVelocity[axis].copyFrom(*velocity[axis]);
            cellVelocity[axis].storeField = true; // their file stands in for momentum fields that are not stored
        }
    velocityMagnitude.resize(velocity[0]->fieldSize());
    velocityMagnitude.solutionMatrix = velocity[0]->solutionMatrix;
    computeCellVelocities();
}

void VariableCntrl::computeCellVelocities()
{
    for (int axis = 0; axis < 3; ++axis) {
        const VelocityComponent* component = velocity[axis];
        if (!component || !component->solutionMatrix)
            return;
        // The SS method solves for the velocities at the centres, and keeps no second value.
        const bool hasTwoValues =
            !component->otherValues.empty() && !component->solutionMatrix->GetProject().settings().useSSMethod;
        const std::vector<float>& lowSide = hasTwoValues ? component->otherValues : component->values;
        // The second values are read from a file of their own.
        if (!component->values.empty() && lowSide.size() != component->values.size())
            throw std::runtime_error(
                fmt::format("Error reading other fields!\n{} has {} values there, and {} in its field.\n",
                            component->name, lowSide.size(), component->values.size()));
        component->solutionMatrix->AverageFaceValuesToCells(axis, component->values, lowSide,
                                                            cellVelocity[axis].values);
    }
    computeVelocityMagnitude();
}

void VariableCntrl::computeVelocityMagnitude()
{
    const std::span<const float> u = cellVelocity[0].values, v = cellVelocity[1].values, w = cellVelocity[2].values;
    const std::span<float> speed = velocityMagnitude.values;
    const std::size_t count = std::min({u.size(), v.size(), w.size(), speed.size()});
    // Three components to the speed.
    MemoryTraffic::count(MemoryTraffic::Pass::vectors, count, 4);
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i)
        speed[i] = std::sqrt(u[i] * u[i] + v[i] * v[i] + w[i] * w[i]);
}

void VariableCntrl::initialiseCellHeatFluxes(int cellCount)
{
    if (!findVariable(VariableNames::temperature))
        throw std::runtime_error("Unable to initialize cell heat fluxes!\n");
    heatFluxMagnitude.resize(cellCount);
    for (Variable& component : heatFlux)
        component.resize(cellCount);
}

void VariableCntrl::initialiseSurfaceHeatFlux(int cellCount)
{
    if (!findVariable(VariableNames::temperature))
        throw std::runtime_error("Unable to initialize surface heat flux!\n");
    surfaceHeatFlux.resize(cellCount);
}

void VariableCntrl::allocateConductivityComponents(int cellCount)
{
    for (Variable& component : conductivityComponents)
        component.resize(cellCount);
}

// ---- Comparison

std::vector<Variable VariableCntrl::*> VariableCntrl::storedProperties() const
{
    std::vector<Variable VariableCntrl::*> stored;
    for (const auto& [on, property] : {std::pair{storeTotalPressure, &VariableCntrl::totalPressure},
                                       {storeDensity, &VariableCntrl::density},
                                       {storeLaminarViscosity, &VariableCntrl::laminarViscosity},
                                       {storeConductivity, &VariableCntrl::conductivity},
                                       {storeSpecificHeat, &VariableCntrl::specificHeat}})
        if (on)
            stored.push_back(property);
    return stored;
}

bool VariableCntrl::equals(const VariableCntrl& other) const
{
    const auto sameVariable = [](const Variable* a, const Variable* b) { return a->equals(*b); };
    const auto sameProperty = [&](auto property) { return (this->*property).equals(other.*property); };
    return std::ranges::equal(variables, other.variables, sameVariable) &&
           std::ranges::all_of(storedProperties(), sameProperty);
}

bool VariableCntrl::compareWithinTolerance(const VariableCntrl& other, float tolerance, float& maxDifference,
                                           std::string& message, const NameSet& excludedNames, bool withLocation) const
{
    if (variables.size() != other.variables.size())
        return false;
    Comparison comparison{tolerance, withLocation, maxDifference, {}};
    for (std::size_t i = 0; i < variables.size(); ++i)
        if (!excludedNames.contains(variables[i]->name))
            comparison.add(*variables[i], *other.variables[i], message, 0.0f);
    for (const auto property : storedProperties())
        comparison.add(this->*property, other.*property, "", 0.0f);
    message = comparison.result.message;
    return comparison.result.ok;
}

bool VariableCntrl::boundarySourcesEqual(const VariableCntrl& other, std::string& message) const
{
    if (variables.size() != other.variables.size())
        return false;
    const std::string prefix = std::exchange(message, {});
    for (std::size_t i = 0; i < variables.size(); ++i)
        if (!variables[i]->boundarySourcesEqual(other.variables[i]->boundarySources))
            message += prefix + variables[i]->name + " boundary sources differ\n";
    return message.empty();
}

} // namespace Ventrix
