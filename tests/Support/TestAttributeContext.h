#pragma once

#include "Ventrix/Attributes/AttributeLists.h"
#include "Ventrix/Attributes/Controls/ControlVariable.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Controls/Gravity.h"
#include "Ventrix/Attributes/Controls/IterationCntrl.h"
#include "Ventrix/Attributes/Controls/TransientCntrl.h"
#include "Ventrix/Settings/ProjectSettings.h"

#include <map>
#include <string>
#include <vector>

namespace Support {

/// A project as attributes see it, with everything open for a test to set. `Base` may be an interface derived from
/// `AttributeContext`.
template <class Base>
class BasicTestContext : public Base {
public:
    Ventrix::AttributeLists lists{this};
    Ventrix::ProjectSettings projectSettings;
    Ventrix::TransientCntrl transient;
    Ventrix::IterationCntrl iterations;
    Ventrix::Gravity gravity;
    Ventrix::SolvePhase phase = Ventrix::SolvePhase::Main;
    mutable std::vector<std::string> messages;
    mutable std::vector<std::string> warnings;

    /// Makes an attribute and appends it to its list.
    template <class T, class... Arguments>
    T& add(Arguments&&... arguments)
    {
        return lists.template emplace<T>(std::forward<Arguments>(arguments)...);
    }

    /// A curve control whose input is its offset alone, or else the time; it follows either at once.
    Ventrix::CurveControl& addCurve(Ventrix::Curve points, Ventrix::LookupType lookup = Ventrix::LookupType::Fixed)
    {
        auto& control = add<Ventrix::CurveControl>(std::move(points));
        control.controlVariable.lookupType = lookup;
        control.controlVariable.underRelaxation = 1.0f;
        return control;
    }

    /// Makes the run transient, and stands in the first outer iteration of its first step.
    void startTransient(double totalTime, double timeStep)
    {
        transient.SetTransient(true);
        transient.SetUniformTimeSteps(totalTime, timeStep);
        transient.SetStep(1);
        iterations.currentIteration = iterations.baseIteration;
    }

    /// Moves to the first outer iteration of the next time step.
    void nextTimeStep()
    {
        transient.Advance();
        iterations.currentIteration = iterations.baseIteration;
    }

    const Ventrix::AttributeLists& attributes() const override { return lists; }
    const Ventrix::ProjectSettings& settings() const override { return projectSettings; }
    const Ventrix::TransientCntrl& GetTransientCntrl() const override { return transient; }
    const Ventrix::IterationCntrl& GetIterationCntrl() const override { return iterations; }
    const Ventrix::Gravity& GetGravity() const override { return gravity; }
    Ventrix::SolvePhase solvePhase() const override { return phase; }
    void reportMessage(std::string_view text) const override { messages.emplace_back(text); }
    void reportWarning(std::string_view text) const override { warnings.emplace_back(text); }
};

/// The context for tests without a grid: variables, regions and the values over them are whatever the test lists.
class TestAttributeContext : public BasicTestContext<Ventrix::AttributeContext> {
public:
    const Ventrix::VariableCntrl* variableCntrl = nullptr;
    std::map<std::string, Ventrix::Variable*, std::less<>> variables;
    std::vector<Ventrix::Region*> regions;
    /// By region index and variable name.
    std::map<std::pair<int, std::string>, float> regionValues;

    const Ventrix::VariableCntrl* solvedVariables() const override { return variableCntrl; }

    Ventrix::Variable* findVariable(std::string_view name) const override
    {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second;
    }

    Ventrix::Region* findRegion(int index) const override
    {
        return index >= 0 && index < std::ssize(regions) ? regions[index] : nullptr;
    }

    float regionValue(const Ventrix::ControlEntry& entry, bool /*exact*/) const override
    {
        const auto found = regionValues.find({entry.regionIndex, entry.variableName});
        return found == regionValues.end() ? 0.0f : found->second;
    }
};

} // namespace Support
