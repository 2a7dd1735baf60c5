#pragma once

#include "Ventrix/Attributes/RegionAttributeType.h"

#include <stdexcept>
#include <string_view>

namespace Ventrix {

class AttributeLists;
class Controller;
class CurveControl;
class Material;
class Region;
class RegionAttribute;
class TransientCntrl;
class ValueControl;
class Variable;
class VariableCntrl;
struct ControlEntry;
struct Gravity;
struct IterationCntrl;
struct ProjectSettings;

/// What the project is solving at the moment. The values are sent with the progress stream.
enum class SolvePhase { NotStarted = 0, Main = 1, ElectricPreSolve = 2 };

/// All that attributes, controls and monitors see of their project.
class AttributeContext {
public:
    virtual ~AttributeContext() = default;

    virtual const AttributeLists& attributes() const = 0;
    virtual const ProjectSettings& settings() const = 0;
    virtual const TransientCntrl& GetTransientCntrl() const = 0;
    virtual const IterationCntrl& GetIterationCntrl() const = 0;
    virtual const Gravity& GetGravity() const = 0;
    virtual SolvePhase solvePhase() const = 0;

    /// Null for a context that solves no variables.
    virtual const VariableCntrl* solvedVariables() const { return nullptr; }
    /// Null when there is no such variable or region.
    virtual Variable* findVariable(std::string_view name) const = 0;
    virtual Region* findRegion(int index) const = 0;
    /// The region value, not yet weighted, that one entry of a controlling quantity names; 0 when its region or
    /// variable does not exist. Collective: every process must ask in the same order.
    virtual float regionValue(const ControlEntry& entry, bool exact) const = 0;

    /// Texts for the user, through the progress stream.
    virtual void reportMessage(std::string_view text) const = 0;
    virtual void reportWarning(std::string_view text) const = 0;
    /// Runs `step` for data that a result can do without: a `std::runtime_error` becomes a warning, and the work goes
    /// on. False when it failed. The failure is said rather than dropped unseen, so that a user who finds a region's
    /// values or a step's object results missing from a view is told which file let them down.
    template <class Step>
    bool tryOrWarn(Step step) const
    {
        try {
            step();
            return true;
        } catch (const std::runtime_error& error) {
            reportWarning(error.what());
            return false;
        }
    }

    /// Null when the index is negative or past the end of the list.
    RegionAttribute* find(RegionAttributeType type, int index) const;
    template <class T>
    T* find(int index) const
    {
        return dynamic_cast<T*>(find(T::listType, index));
    }
    /// The fluid: the first material, or null.
    template <class T = Material>
    T* firstMaterial() const
    {
        return find<T>(0);
    }

    float referenceTemperature() const; ///< °C
    bool isTransient() const;
    double timeStep() const; ///< length of the current time step, s
    /// True in every outer iteration of a steady run, and in the first one of each time step.
    bool isNewStep() const;
};

} // namespace Ventrix
