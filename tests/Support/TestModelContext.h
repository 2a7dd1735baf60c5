#pragma once

#include "Support/TestAttributeContext.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Monitors/ControlEntryValue.h"
#include "Ventrix/Regions/BoundaryFieldBuffer.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <stdexcept>

namespace Support {

/// A project of attributes, regions and variables, on a grid and a matrix that the test supplies. It cannot solve:
/// asking for any other part of a project throws.
class TestModelContext : public BasicTestContext<Ventrix::ModelContext> {
public:
    Ventrix::ComputationalGrid* grid = nullptr;
    Ventrix::SolutionMatrix* matrix = nullptr;
    Ventrix::RunState state;
    Ventrix::RegionCntrl regions;
    Ventrix::SolutionRegionCntrl spaces;
    Ventrix::VariableCntrl variables;
    Ventrix::BoundaryFieldBuffer buffer;
    Ventrix::HybridCellCntrl* hybridCells = nullptr;

    TestModelContext() { spaces.project = this; }

    Ventrix::Variable* findVariable(std::string_view name) const override { return variables.findVariable(name); }
    Ventrix::Region* findRegion(int index) const override { return regions.region(index); }
    Ventrix::RunState& runState() override { return state; }
    Ventrix::ComputationalGrid* GetComputationalGridPtr() const override { return grid; }
    Ventrix::SolutionMatrix* GetSolutionMatrix() const override { return matrix; }
    Ventrix::Turbulence* GetTurbulenceModel() const override { return nullptr; }
    Ventrix::HybridCellCntrl* GetHybridCellCntrl() const override { return hybridCells; }
    Ventrix::VariableCntrl& GetVariableCntrl() override { return variables; }
    Ventrix::RegionCntrl& GetRegionCntrl() override { return regions; }
    Ventrix::SolutionRegionCntrl& GetSolutionRegionCntrl() override { return spaces; }
    Ventrix::BoundaryFieldBuffer& GetBoundaryFieldBuffer() override { return buffer; }
    using BasicTestContext::GetGravity;
    Ventrix::Gravity& GetGravity() override { return gravity; }
    bool IsWritingProcess() const override { return true; }
    bool CheckForCancel() override { return false; }
    float regionValue(const Ventrix::ControlEntry& entry, bool exact) const override
    {
        return controlEntryValue(*this, entry, exact);
    }

    const ProjectData::ProjectStore& GetStore() const override { missing(); }
    Ventrix::ParallelCntrl& GetParallelCntrl() override { missing(); }
    Ventrix::SolverProfiler& GetProfiler() override { missing(); }
    const Ventrix::TerminationFactor& GetTerminationFactor() const override { missing(); }
    std::vector<Ventrix::BoundaryFields>& GetBoundaryFields() override { missing(); }
    int GetLoadedTimeStep() const override { return -1; }
    void UpdateReferenceTemperature() override { missing(); }
    std::vector<Ventrix::VariableStore*>& GetVariableStores() override { missing(); }
    void AddModelError(Ventrix::ProjectError) override { missing(); }

private:
    [[noreturn]] static void missing() { throw std::logic_error("The test's model has no such part"); }
};

} // namespace Support
