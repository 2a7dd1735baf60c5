#pragma once

#include "Support/BoxGrid.h"
#include "Support/TempDir.h"
#include "Support/TestModelContext.h"

#include "Foundation/Profiling/SolverProfiler.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/FixPressure.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/LinearSolvers/AMGLinearSolver.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/Monitors/TerminationFactor.h"
#include "Ventrix/Parallel/ParallelCntrl.h"
#include "Ventrix/Regions/BoundaryFields.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Store/ProjectStore.h"
#include "Ventrix/Turbulence/Turbulence.h"
#include "Ventrix/Variables/Pressure.h"
#include "Ventrix/Variables/Temperature.h"
#include "Ventrix/Variables/VelocityComponent.h"

namespace Support {

/// A model on a multi-level grid, made in memory, for tests of single steps of the solver. Add variables, attributes
/// and regions, call `init`, then drive the matrix by hand or `iterate`.
class TestModel : public TestModelContext {
public:
    using Box = CFDGeometry::Box;
    using Point = CFDGeometry::Point;

    /// The fluid has the density 1.2 kg/m³, the specific heat 1000 J/(kg K) and the conductivity 0.025 W/(m K).
    explicit TestModel(Ventrix::MultiLevelGrid cells) : grid(std::move(cells)), fluid(add<Ventrix::Material>())
    {
        fluid.densityValue = 1.2f;
        fluid.specificHeat.baseValue = 1000;
        fluid.setThermalConductivityValue(0.025f);
        solutionRegions.project = this;
        TestModelContext::grid = &grid;
        TestModelContext::matrix = &matrix;
    }

    Ventrix::MultiLevelGrid grid;
    Ventrix::Material& fluid;
    Ventrix::SolutionRegionCntrl solutionRegions;
    std::vector<Ventrix::ProjectError> errors;
    TempDir folder;
    ProjectData::ProjectStore store{ProjectData::ProjectStore::Location{folder.path(), "model", {}, {}}};
    Ventrix::MultiLevelSolutionMatrix matrix{*this, grid};
    /// Null unless a test runs the electric model; the test owns it.
    Ventrix::JouleHeating* jouleHeating = nullptr;

    Ventrix::Variable& addVariable(std::string_view name, float initialValue = 0)
    {
        Ventrix::Variable& variable = variables.addVariable(name);
        variable.initialValue = initialValue;
        variable.maximumInnerIterations = 100;
        variable.linearSolverSetting = "CR";
        return variable;
    }

    void addFlowVariables()
    {
        for (const std::string_view name : Ventrix::VariableNames::velocity)
            addVariable(name);
        addVariable(Ventrix::VariableNames::pressure);
    }

    /// The cells whose centres lie in the box.
    Ventrix::VolumeRegion& addVolume(const Box& box, std::initializer_list<Ventrix::RegionAttribute*> attributes)
    {
        auto& region = regions.topRegion().add<Ventrix::VolumeRegion>("Volume");
        for (int cell = 0; cell < grid.cellCount(); ++cell)
            if (box.contains(grid.cellCentre(cell)))
                region.AddCell(cell);
        for (Ventrix::RegionAttribute* attribute : attributes)
            region.attach(*attribute);
        return region;
    }

    /// The faces of the plane `axis` = `position` with their cells on one side; with `within`, only those in it.
    Ventrix::FaceRegion& addFaces(int axis, double position, int side,
                                  std::initializer_list<Ventrix::RegionAttribute*> attributes,
                                  std::optional<Box> within = {}, Ventrix::CompositeRegion* parent = nullptr)
    {
        auto& region = (parent ? *parent : regions.topRegion()).add<Ventrix::FaceRegion>("Faces");
        for (int face = 0; face < grid.faceCount(); ++face)
            if (grid.faceDirection(face) == axis && std::abs(grid.faceCentre(face)[axis] - position) < 1e-9 &&
                (!within || within->contains(grid.faceCentre(face))))
                region.AddFace(face, grid.faceCell(face, side));
        for (Ventrix::RegionAttribute* attribute : attributes)
            region.attach(*attribute);
        return region;
    }

    /// The variables must have been added.
    Ventrix::Environment& addEnvironment(std::initializer_list<std::pair<std::string_view, float>> values = {})
    {
        Ventrix::Environment& environment = lists.add(Ventrix::Environment::create("Outside", *this));
        for (const auto& [name, value] : values)
            environment.entryFor(name)->initialValue = value;
        return environment;
    }

    /// m³/s into the model.
    Ventrix::FixFlow& addFixFlow(float flow)
    {
        auto& fixFlow = add<Ventrix::FixFlow>();
        fixFlow.flowValue = fixFlow.flow = flow;
        return fixFlow;
    }

    void init()
    {
        lists.resolveReferences();
        regions.numberRegions();
        regions.setGrid(grid);
        regions.rebuildRegionLists();
        variables.resize(grid.cellCount());
        if (projectSettings.useMixedPrecisionSolver)
            variables.useTypedFieldsForMixedPrecision();
        variables.setSolutionMatrix(&matrix);
        matrix.cellDensity = &variables.density;
        matrix.Init(grid.cellCount());
        matrix.SetFaceAndCellProperties();
        matrix.SetAdjustableFaceOpenAreas();
        matrix.AdjustBoundaries();
        regions.updateRegionSizes();
        buffer.init(regions, grid, matrix.ReferenceSpecificHeat());
        matrix.InitFaceWorkFields();
        matrix.SetPhysicalProperties(true);
        for (Ventrix::Region* region : regions.allRegions)
            variables.addRegionSources(*region, true);
        for (Ventrix::Variable* variable : variables.variables)
            variable->selectLinearSolver(matrix.GetLinearSolvers());
        if (variables.anyVariableUsesAMG() && matrix.HasLinearSystem())
            matrix.BuildAmgLevelsInSystem(amgLevels);
        else if (variables.anyVariableUsesAMG())
            matrix.BuildLevelMatrixData(*Ventrix::findLinearSolver<Ventrix::AMGLinearSolver>(matrix.GetLinearSolvers()),
                                        amgLevels);
        if (variables.pressure())
            variables.pressure()->updateBoundaryFlows();
    }

    void iterate(int count)
    {
        for (int i = 0; i < count; ++i) {
            matrix.SetPhysicalProperties(false);
            for (Ventrix::Variable* variable : variables.variables)
                variable->solve();
        }
    }

    template <class Field>
    void setField(Ventrix::Variable& variable, Field valueAt)
    {
        for (int cell = 0; cell < grid.cellCount(); ++cell)
            variable.setValue(cell, valueAt(grid.cellCentre(cell)));
    }

    /// Sets the open faces from a vector field, and all that follows from them.
    template <class Field>
    void setVelocity(Field velocityAt)
    {
        for (int face = 0; face < grid.faceCount(); ++face)
            if (grid.isFaceOpen(face))
                matrix.GetFaceVelocities()[face] =
                    static_cast<float>(velocityAt(grid.faceCentre(face))[grid.faceDirection(face)]);
        matrix.UpdateCellVelocities();
        matrix.UpdateConvectionFluxes();
    }

    const ProjectData::ProjectStore& GetStore() const override { return store; }
    Ventrix::Turbulence* GetTurbulenceModel() const override { return matrix.turbulence; }
    Ventrix::JouleHeating* GetJouleHeating() const override { return jouleHeating; }
    Ventrix::SolutionRegionCntrl& GetSolutionRegionCntrl() override { return solutionRegions; }
    Ventrix::ParallelCntrl& GetParallelCntrl() override { return parallel_; }
    std::vector<Ventrix::BoundaryFields>& GetBoundaryFields() override { return boundaryFields_; }
    Ventrix::SolverProfiler& GetProfiler() override { return profiler_; }
    const Ventrix::TerminationFactor& GetTerminationFactor() const override { return termination_; }
    void UpdateReferenceTemperature() override {}
    void AddModelError(Ventrix::ProjectError error) override { errors.push_back(std::move(error)); }

private:
    static constexpr int amgLevels = 10;

    Ventrix::ParallelCntrl parallel_;
    std::vector<Ventrix::BoundaryFields> boundaryFields_;
    Ventrix::SolverProfiler profiler_;
    Ventrix::TerminationFactor termination_;
};

/// Where an equation may be kept; a parameter for tests that hold for each.
enum class EquationStore { Arrays, SingleSolver, DoubleSolver };

inline void useStore(TestModel& model, EquationStore store)
{
    model.projectSettings.useMixedPrecisionSolver = store != EquationStore::Arrays;
    model.projectSettings.solverPrecision = store == EquationStore::DoubleSolver;
}

} // namespace Support
