#pragma once

#include "Ventrix/Attributes/AttributeContext.h"
#include "Ventrix/Settings/ProjectError.h"
#include "Ventrix/Settings/ProjectSettings.h"
#include "Ventrix/Settings/RunState.h"

#include <span>
#include <vector>

namespace ProjectData {
class ProjectStore;
}

namespace Ventrix {

class BoundaryFieldBuffer;
class ComputationalGrid;
class FlowRegionSolvers;
class GPUSolverCntrl;
class HybridCellCntrl;
class JouleHeating;
class MovingGeometryCntrl;
class ParallelCntrl;
class RegionCntrl;
class SolutionMatrix;
class SolutionRegionCntrl;
class SolverProfiler;
class TerminationFactor;
class Turbulence;
class VariableCntrl;
class VariableStore;
struct BoundaryFields;

/// What regions, variables and matrices may ask of the project that owns them. Fetch what a loop needs before the loop.
class ModelContext : public AttributeContext {
public:
    virtual RunState& runState() = 0;
    virtual const ProjectData::ProjectStore& GetStore() const = 0;

    /// Null until the grid has been read or set.
    virtual ComputationalGrid* GetComputationalGridPtr() const = 0;
    virtual SolutionMatrix* GetSolutionMatrix() const = 0;
    /// Null when the project file names no model.
    virtual Turbulence* GetTurbulenceModel() const = 0;

    virtual VariableCntrl& GetVariableCntrl() = 0;
    const VariableCntrl* solvedVariables() const final { return &const_cast<ModelContext*>(this)->GetVariableCntrl(); }
    virtual RegionCntrl& GetRegionCntrl() = 0;
    virtual SolutionRegionCntrl& GetSolutionRegionCntrl() = 0;
    virtual ParallelCntrl& GetParallelCntrl() = 0;
    using AttributeContext::GetGravity;
    virtual Gravity& GetGravity() = 0;
    virtual BoundaryFieldBuffer& GetBoundaryFieldBuffer() = 0;
    virtual std::vector<BoundaryFields>& GetBoundaryFields() = 0;
    virtual SolverProfiler& GetProfiler() = 0;
    /// The step whose stored results are loaded; -1 for the steady ones.
    virtual int GetLoadedTimeStep() const = 0;
    virtual const TerminationFactor& GetTerminationFactor() const = 0;

    /// Follows each energy solve: renews an automatic reference temperature, unless each solution region has its own.
    virtual void UpdateReferenceTemperature() = 0;

    /// The stores whose fields are read and written with the results; the variable control is the first.
    virtual std::vector<VariableStore*>& GetVariableStores() = 0;

    /// m, from each cell to the nearest wall; empty until it has been calculated.
    virtual std::span<const float> GetWallDistances() const { return {}; }

    /// Follows the plain sources of each assembly of the energy equation. Collective.
    virtual void AddRadiationSources() {}

    virtual GPUSolverCntrl* GetGPUSolverCntrl() const { return nullptr; }
    /// Null unless the pressure is solved region by region.
    virtual FlowRegionSolvers* GetRegionSolvers() const { return nullptr; }
    /// Null while the model is off.
    virtual JouleHeating* GetJouleHeating() const { return nullptr; }

    virtual MovingGeometryCntrl* GetMovingGeometryCntrl() const { return nullptr; }
    /// Null while hybrid cells are off.
    virtual HybridCellCntrl* GetHybridCellCntrl() const { return nullptr; }
    /// Whether a potential flow gives the first velocities.
    virtual bool usesPotentialFlowSolver() const { return false; }

    /// Records a finding of the modelling checks.
    virtual void AddModelError(ProjectError error) = 0;
    /// Whether this rank writes the files that all ranks share.
    virtual bool IsWritingProcess() const = 0;
    /// Collective: every rank must ask at the same point.
    virtual bool CheckForCancel() = 0;
};

} // namespace Ventrix
