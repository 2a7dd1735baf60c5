#pragma once

#include "Ventrix/Attributes/Heat/ThermalResistorNetworkCntrl.h"
#include "Ventrix/LinearSolvers/LinearSolver.h"

#include <span>
#include <vector>

namespace Ventrix {

class ASolver;
class CompositeRegion;
class FaceRegion;
class GenericResistor;
class SolutionMatrix;
class VolumeRegion;
struct ResidualNorms;

/// Couples the model's thermal resistor networks to the temperature equation, on either kind of grid.
///
/// A *link* is a face region whose cells, outside the component, exchange heat with one node; where an environment
/// lies on a face, that takes the cell's place. With the linear solver link, nodes and cells are corrected in turn
/// within the linear solve. Without it the cells get the links' heat as a strongly relaxed source.
///
/// Every rank holds and solves every network. All operations but `LimitNetworkLinkConductances` are collective.
class ResistorNetworks final : public NetworkLink {
public:
    static constexpr int everyAxis = -1;

    /// Sizes the links' arrays and, in a new run, gives the nodes the temperature's initial value.
    ResistorNetworks(SolutionMatrix& matrix, const ThermalResistorNetworkCntrl& control);

    bool isLinkedToSolver() const { return control_.hasLinearSolverLink; }
    void StartNetworkTimeStep();

    // ---- One outer iteration, in this order

    /// Lets the links take over their faces from the conduction between the cells.
    void LimitNetworkLinkConductances(int axis = everyAxis);
    /// Solves for the nodes at the present cell temperatures, and adds what the links then carry to the equation.
    void SolveNetworks();
    /// The linear solve with the solver link, in the mixed-precision solver. It leaves the correction to be applied.
    ResidualNorms solveLinked(ASolver& system, int maxPasses, float normReduction);
    /// kg K/s: what the relaxation has so far kept out of the equation. It counts as a residual.
    float unsettledHeat() const { return unsettledHeat_; }
    /// Takes the nodes' corrections, and gives the links and the components' cells their temperatures.
    void UpdateNetworkLinkResults();

    // ---- Surface results

    /// Precedes the general surface results, which must leave the links alone.
    void protectLinkResults() const;
    /// Follows them: the surfaces that touch a link take their temperatures from it.
    void UpdateNetworkLinkedSurfaces() const;

    // ---- NetworkLink

    void takeFixedCorrections(std::span<const float> corrections) override;
    void updateSource(std::span<const float> correction, std::span<float> source) override;

private:
    struct Link {
        FaceRegion* region; ///< `faceMatrixValues` holds the conductances, `faceBoundarySources` the relaxed heat
        int node;
    };

    struct Component {
        GenericResistor* model;
        VolumeRegion* volume; ///< may be null
        std::vector<Link> links;
        std::size_t firstNode; ///< in the arrays of all nodes
    };

    /// One face of a link.
    struct Contact {
        int position; ///< in the link's region
        int cell;
        int entry;          ///< of its environment in the boundary field buffer; -1 when the cell is linked
        double conductance; ///< kg/s
        double excess;      ///< K, of the cell or the environment over the node

        bool reachesCell() const { return entry < 0; }
    };

    void addComponent(CompositeRegion& region);
    void CollectNetworkLinkedSurfaces();
    float limitingResistance(const Component& component, const Link& link) const;

    enum class Faces { Owned, All };
    /// Calls `visit(link, contact)`, with the cells' temperatures of the matrix's equation.
    template <class Visit>
    void forEachContact(const Component& component, Visit&& visit, Faces faces = Faces::Owned) const;
    /// Sums `valueOf(contact)` for each node of all components, over all ranks.
    template <class ValueOf>
    std::vector<double> sumByNode(ValueOf valueOf) const;

    void AddNetworkLinkSources();
    void addRelaxedLinkHeat();
    void RescaleExplicitLinkHeat();
    void FixNetworkVolumeCells() const;
    /// Solves for the nodes' corrections with `correctionOf(cell)`, and hands their effect to `addSource(cell, heat)`.
    template <class CorrectionOf, class AddSource>
    void respondTo(CorrectionOf correctionOf, AddSource addSource);

    SolutionMatrix& matrix_;
    ThermalResistorNetworkCntrl control_;
    std::vector<Component> components_;
    std::size_t nodeCount_ = 0;
    float unsettledHeat_ = 0;
    std::vector<FaceRegion*> linkedSurfaces_;
};

} // namespace Ventrix
