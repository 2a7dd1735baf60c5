#include "Ventrix/Attributes/Flow/Environment.h"

#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Controls/ValueControl.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace Ventrix {

namespace {

std::span<Variable* const> solvedVariablesOf(const AttributeContext* context)
{
    const VariableCntrl* control = context ? context->solvedVariables() : nullptr;
    return control ? std::span<Variable* const>(control->variables) : std::span<Variable* const>();
}

} // namespace

float EnvironmentEntry::currentValue(bool applyMultipliers) const
{
    float current = initialValue.value_or(0);
    if (!applyMultipliers || !context)
        return current;
    if (auto* curve = context->find<CurveControl>(transientCurve))
        current *= curve->evaluate();
    // Converted: a relative humidity control turns the environment's humidity into the vapour fraction that it
    // names; its bare percentage would multiply the humidity by a number of percent.
    if (const auto* control = context->find<ValueControl>(dllMultiplierIndex))
        current *= control->value();
    return current;
}

std::optional<float> EnvironmentEntry::value() const
{
    if (result || !initialValue)
        return result;
    return currentValue();
}

void EnvironmentEntry::setResult(float value)
{
    result = value;
    if (!initialValue)
        initialValue = value;
}

std::string_view EnvironmentEntry::optionName() const
{
    switch (option) {
    case Option::Value: return "Value";
    case Option::Flux: return "Flux";
    case Option::TotalFlux: return "Total_Flux";
    }
    return "Unknown";
}

Environment::Environment() : RegionAttribute(listType, "") {}

std::unique_ptr<Environment> Environment::create(std::string name, const AttributeContext& context)
{
    Material* fluid = context.firstMaterial();
    if (!fluid || solvedVariablesOf(&context).empty())
        return nullptr;
    auto environment = std::make_unique<Environment>();
    environment->name = std::move(name);
    environment->material = fluid;
    environment->setContext(&context);
    environment->resetEntries();
    return environment;
}

void Environment::setContext(const AttributeContext* newContext)
{
    RegionAttribute::setContext(newContext);
    for (EnvironmentEntry& entry : entries)
        entry.context = newContext;
}

void Environment::makeEntries()
{
    entries.clear();
    for (const Variable* variable : solvedVariablesOf(context()))
        entries.push_back(
            {.variableName = variable->name, .isConcentration = variable->isConcentration(), .context = context()});
}

void Environment::resetEntries()
{
    if (context())
        makeEntries();
    const ExternalHeatTransfer& old = externalHeatTransfer;
    externalHeatTransfer = ExternalHeatTransfer{.fromWall = old.fromWall,
                                                .coefficientCurve = old.coefficientCurve,
                                                .radiantTemperatureCurve = old.radiantTemperatureCurve};
}

bool Environment::equals(const RegionAttribute& other) const
{
    const auto sameEntry = [](const EnvironmentEntry& a, const EnvironmentEntry& b) {
        return a.variableName == b.variableName && a.currentValue(false) == b.currentValue(false) &&
               a.result == b.result && a.option == b.option && a.isConcentration == b.isConcentration;
    };
    const auto* environment = dynamic_cast<const Environment*>(&other);
    return environment && std::ranges::equal(entries, environment->entries, sameEntry) &&
           RegionAttribute::equals(other);
}

const EnvironmentEntry* Environment::entryOf(const Variable& variable) const
{
    return variable.index >= 0 && variable.index < std::ssize(entries) ? &entries[variable.index] : nullptr;
}

bool Environment::hasVariableCondition(const Variable& variable) const
{
    const EnvironmentEntry* entry = entryOf(variable);
    if (!entry)
        return false;
    using enum EnvironmentEntry::Option;
    return (entry->option != Flux && entry->option != TotalFlux) || entry->value().value_or(0) != 0;
}

float Environment::variableConditionWeight(const Variable& variable) const
{
    return hasVariableCondition(variable) ? 1 : 0;
}

float Environment::variableValue(const Variable& variable) const
{
    const EnvironmentEntry* entry = entryOf(variable);
    return entry ? entry->currentValue(false) : 0;
}

CurveControl* Environment::variableCurveControl(const Variable& variable) const
{
    const EnvironmentEntry* entry = entryOf(variable);
    return entry ? find<CurveControl>(entry->transientCurve) : nullptr;
}

ValueControl* Environment::variableValueControl(const Variable& variable) const
{
    const EnvironmentEntry* entry = entryOf(variable);
    return entry ? find<ValueControl>(entry->dllMultiplierIndex) : nullptr;
}

const EnvironmentEntry* Environment::entryFor(std::string_view variableName) const
{
    const auto entry = std::ranges::find(entries, variableName, &EnvironmentEntry::variableName);
    return entry == entries.end() ? nullptr : &*entry;
}

EnvironmentEntry* Environment::entryFor(std::string_view variableName)
{
    return const_cast<EnvironmentEntry*>(std::as_const(*this).entryFor(variableName));
}

std::optional<float> Environment::valueOf(std::string_view variableName) const
{
    const EnvironmentEntry* entry = entryFor(variableName);
    return entry ? entry->value() : std::nullopt;
}

std::optional<float> Environment::initialValueOf(std::string_view variableName, bool applyMultipliers) const
{
    const EnvironmentEntry* entry = entryFor(variableName);
    if (!entry || !entry->initialValue)
        return std::nullopt;
    return entry->currentValue(applyMultipliers);
}

bool Environment::setValue(std::string_view variableName, float value)
{
    EnvironmentEntry* entry = entryFor(variableName);
    if (entry)
        entry->setResult(value);
    return entry != nullptr;
}

Material& Environment::fluid() const
{
    if (!material)
        throw std::runtime_error("The environment " + name + " has no material!\n");
    return *material;
}

float Environment::ambientDensity() const
{
    return densityAt(valueOf(VariableNames::temperature).value_or(unknownTemperature));
}

float Environment::densityAt(float temperature) const
{
    if (!context() || !context()->findVariable(VariableNames::temperature))
        temperature = unknownTemperature;
    const float carrierDensity = fluid().densityAt(temperature);
    if (fluid().speciesContributors.empty())
        return carrierDensity;

    // Each species displaces its share of the carrier at its own density, as in the cells: a second gas weighs what it
    // weighs, not what the first one does. A tracer without a material displaces none.
    float density = carrierDensity;
    for (const Variable* variable : solvedVariablesOf(context())) {
        const Material* species = variable->fluidMaterial();
        const EnvironmentEntry* entry = entryOf(*variable);
        if (species && entry && entry->isConcentration)
            density += entry->value().value_or(0) * (species->densityAt(temperature) - carrierDensity);
    }
    return density;
}

} // namespace Ventrix
