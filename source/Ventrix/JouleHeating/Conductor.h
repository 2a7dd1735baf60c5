#pragma once

#include "CFDGeometry/Vector.h"
#include "Ventrix/Attributes/Materials/ElectricalAttribute.h"
#include "Ventrix/Regions/SolutionRegion.h"

namespace Ventrix {

class ComputationalGrid;
struct RegionEquationRecord;

/// What the terminals and the contacts of a model hold at present, by their places in the region control's lists.
struct ElectricConditions {
    struct Terminal {
        ElectricalAttribute::DataType kind;
        double value; ///< V or A
        double area;  ///< m², of the whole terminal

        bool isVoltage() const { return kind == ElectricalAttribute::DataType::Potential; }
        bool isCurrent() const { return kind == ElectricalAttribute::DataType::Current; }
    };

    std::vector<Terminal> terminals;
    std::vector<double> contactResistances; ///< Ω m²
};

/// Steady conduction of charge, div(σ grad φ) = 0, in one solution region. The region's `cellValues` are φ less the
/// reference potential, in V. Every process has the whole conductor, and so finds the same equations and results.
class Conductor {
public:
    /// What passes one terminal.
    struct TerminalFlow {
        double current = 0;       ///< A, into the conductor
        double areaPotential = 0; ///< V m²
    };

    /// Gathers the shapes of the region's cells and faces from the processes that own them. Collective.
    Conductor(SolutionRegion& region, const ComputationalGrid& grid, bool reconstructsGradients);

    SolutionRegion& region;

    /// Takes S/m for each cell, of which some must conduct, and refreshes the conductances.
    void setConditions(std::vector<double> conductivities, const ElectricConditions& conditions);
    /// Nothing drives a current through it.
    bool isTrivial() const;
    /// Whether it has a voltage terminal, or else currents that sum to zero.
    bool hasSteadyState() const;

    /// The equations of a correction, for the present imbalance in A. Conductances are divided by the largest
    /// conductivity, which keeps them well below the coefficient of a fixed row.
    void assemble(RegionEquationRecord& record) const;
    void applyCorrection(std::span<const double> correction);

    /// Stores the sums of the currents in and out in the region.
    void updateTerminalCurrents();
    void addTerminalFlows(std::span<TerminalFlow> flows) const;
    /// V
    double potential(int cell) const { return region.cellValues[cell] + referencePotential_; }
    /// A/m², the magnitude in each cell.
    std::vector<double> currentDensities() const;
    double conductivity(int cell) const { return conductivity_[cell]; }
    /// A/m², through the face between two cells; 0 when they have none.
    double currentDensityBetween(int cell, int other) const;

private:
    struct Cell {
        std::array<double, 3> centre, width;
    };

    /// One face of a terminal.
    struct TerminalFace {
        int terminal, cell, side;
        double area;
    };

    void gatherGeometry(const ComputationalGrid& grid);
    void chooseReferenceFace();
    int faceBetween(int cell, int other) const;
    /// S, from the centre of a cell to a face on one of its sides.
    double halfCellConductance(int cell, int side, double area) const;
    double terminalCurrent(const TerminalFace& face) const;
    /// A, from the low to the high cell of a face of the graph.
    double faceCurrent(int face) const;
    double edgePotentialDifference(int face) const;
    double gradient(int cell, int axis) const;
    /// The side of `cell` on which a face of the graph lies: 0 low, 1 high.
    int sideOf(int face, int cell) const;

    const bool reconstructsGradients_;
    std::vector<Cell> cells_;
    std::vector<double> faceArea_;
    std::vector<int> faceAxis_;
    std::vector<TerminalFace> terminalFaces_;

    ElectricConditions conditions_;
    std::vector<double> conductivity_;
    std::vector<double> conductance_; ///< S, of each face
    std::vector<bool> isContact_;
    double largestConductivity_ = 1;
    double referencePotential_ = 0; ///< V: that of the lowest voltage terminal
};

} // namespace Ventrix
