#include "Ventrix/Matrix/ResistorNetworks.h"

#include "Foundation/Maths/Psychrometry.h"
#include "Ventrix/Attributes/Controls/TransientCntrl.h"
#include "Ventrix/Attributes/Heat/GenericResistor.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/LinearSolvers/ASolver.h"
#include "Ventrix/Matrix/SurfaceHeatFluxes.h"
#include "Ventrix/Regions/BoundaryFieldBuffer.h"
#include "Ventrix/Variables/Variable.h"

#include <numeric>
#include <unordered_set>

namespace Ventrix {

using ResistorNetwork::Node;

namespace {

using Buffer = BoundaryFieldBuffer;

std::span<float> environmentValues(const SolutionMatrix& matrix, int array)
{
    Buffer& buffer = matrix.GetProject().GetBoundaryFieldBuffer();
    return buffer.isEmpty(Buffer::Type::HeatTransfer) ? std::span<float>()
                                                      : buffer.valuesOfType(Buffer::Type::HeatTransfer, array);
}

} // namespace

// ---- Set-up

ResistorNetworks::ResistorNetworks(SolutionMatrix& matrix, const ThermalResistorNetworkCntrl& control)
    : matrix_(matrix), control_(control)
{
    maxLocalIterations = control.maxLocalIterations;
    localResidualReduction = control.localResidualReductionFactor;
    for (CompositeRegion* region : matrix.GetProject().GetRegionCntrl().genericResistorRegions)
        addComponent(*region);
    CollectNetworkLinkedSurfaces();
}

void ResistorNetworks::addComponent(CompositeRegion& region)
{
    const ModelContext& project = matrix_.GetProject();
    const Variable& temperature = *matrix_.temperatureVariable();
    GenericResistor& model = *region.attribute<GenericResistor>();
    if (std::ranges::count(components_, &model, &Component::model) > 0)
        throw std::runtime_error(region.pathName() + " shares its thermal resistor network with another object!\n");
    if (project.settings().restart && !project.GetTransientCntrl().IsFromSteadyState())
        for (Node& node : model.network.nodes)
            node.currentValue = node.oldValue = temperature.initialValue;

    model.solver.network = &model.network;
    model.solver.timeStep = 0;
    model.solver.useFalseTimeRelaxation = control_.useFalseTimeRelaxation;
    model.solver.prepare();

    Component component{&model, nullptr, {}, std::exchange(nodeCount_, nodeCount_ + model.network.nodes.size())};
    for (int position = 0; position < region.GetNumberOfMembers(); ++position)
        if (VolumeRegion* volume = region.GetMember(position)->asVolume()) {
            component.volume = volume;
            model.volumeRegionIndex = position;
        }
    for (const GenericResistor::ExternalLink& link : model.externalLinks)
        for (const int position : link.regions) {
            FaceRegion* faces = position < region.GetNumberOfMembers() ? region.GetMember(position)->asFace() : nullptr;
            if (!faces)
                throw std::runtime_error(region.pathName() + " links a node to a member that is no surface!\n");
            faces->faceMatrixValues.assign(faces->size(), 0.0f);
            faces->AllocateFaceSources();
            component.links.push_back({faces, link.node});
        }
    components_.push_back(std::move(component));
}

void ResistorNetworks::StartNetworkTimeStep()
{
    for (const Component& component : components_) {
        component.model->solver.timeStep = matrix_.GetProject().timeStep();
        for (Node& node : component.model->network.nodes)
            node.oldValue = node.currentValue;
    }
}

// ---- The links

/// K/W: the least that may lie between a link's node and its cells.
float ResistorNetworks::limitingResistance(const Component& component, const Link& link) const
{
    const std::vector<Node>& nodes = component.model->network.nodes;
    float resistance = nodes[link.node].minimumResistance;
    if (control_.useSingleLimitingResistance)
        for (const Link& other : component.links)
            resistance = std::min(resistance, nodes[other.node].minimumResistance);
    return resistance * control_.externalResistanceLimitingFactor;
}

void ResistorNetworks::LimitNetworkLinkConductances(int axis)
{
    const ComputationalGrid& grid = matrix_.GetGrid();
    const bool allowsConduction = control_.allowConductionLinks && grid.kind() == GridKind::MultiLevel;
    // A component's own cells are held at its hottest node and are no solid to conduct from: a link face against
    // them that kept its diffusion would give the cells beyond heat that no node gives. So such a face is not
    // skipped, where conduction links would skip every face between two solids; the link takes it over.
    std::unordered_set<int> componentCells;
    if (allowsConduction)
        for (const Component& component : components_)
            if (component.volume)
                componentCells.insert(component.volume->cells.begin(), component.volume->cells.end());
    const auto isOrdinary = [&](int cell) {
        const Material* material = matrix_.GetCellMaterial(cell);
        return material && !material->hasInfiniteConductivity() && !componentCells.contains(cell);
    };
    for (const Component& component : components_)
        for (const Link& link : component.links) {
            FaceRegion& region = *link.region;
            const double leastResistance = // per area
                control_.limitExternalResistance
                    ? double(limitingResistance(component, link)) * region.totalArea * matrix_.ReferenceSpecificHeat()
                    : 0;
            for (int i = 0; i < region.size(); ++i) {
                const int face = region.faces[i], cell = region.cells[i];
                if ((axis != everyAxis && grid.faceDirection(face) != axis) || grid.isBoundaryFaceOfCell(face, cell))
                    continue;
                if (allowsConduction && isOrdinary(cell) && isOrdinary(grid.neighbourAcrossFace(face, cell)))
                    continue;
                float& conductance = region.faceMatrixValues[i];
                if (matrix_.GetFaceConductance(face) == 0)
                    conductance = 0;
                else if (leastResistance > 0)
                    conductance = std::min(conductance, static_cast<float>(grid.faceArea(face) / leastResistance));
                matrix_.SetFaceConductance(face, 0);
            }
        }
}

template <class Visit>
void ResistorNetworks::forEachContact(const Component& component, Visit&& visit, Faces faces) const
{
    const ComputationalGrid& grid = matrix_.GetGrid();
    const std::span<const float> outsideTemperatures = environmentValues(matrix_, Buffer::environmentTemperatures),
                                 outsideConductances = environmentValues(matrix_, Buffer::externalConductances);
    matrix_.VisitEquation([&](const auto& equation) {
        for (const Link& link : component.links) {
            const FaceRegion& region = *link.region;
            const double node = component.model->network.nodes[link.node].currentValue;
            for (int i = 0; i < region.size(); ++i) {
                const int cell = region.cells[i], entry = region.entryIndices.empty() ? -1 : region.entryIndices[i];
                if (faces == Faces::Owned && grid.isHaloCell(cell))
                    continue;
                visit(link, entry < 0 ? Contact{i, cell, entry, region.faceMatrixValues[i], equation.x[cell] - node}
                                      : Contact{i, cell, entry, outsideConductances[entry],
                                                outsideTemperatures[entry] - node});
            }
        }
    });
}

template <class ValueOf>
std::vector<double> ResistorNetworks::sumByNode(ValueOf valueOf) const
{
    std::vector<double> sums(nodeCount_);
    for (const Component& component : components_)
        forEachContact(component, [&](const Link& link, const Contact& contact) {
            sums[component.firstNode + link.node] += valueOf(contact);
        });
    Mpi::sumEach(sums);

    // A link's radiation is one more contact, with the surroundings, which every rank knows whole.
    for (const Component& component : components_)
        for (const Link& link : component.links)
            if (const RadiantExchange& radiation = link.region->radiantExchange; radiation.emission > 0) {
                const double kelvin =
                    component.model->network.nodes[link.node].currentValue + Psychrometry::zeroCelsius;
                const double slope = radiation.slope(kelvin);
                const double conductance = slope * link.region->flowCellArea / matrix_.ReferenceSpecificHeat();
                sums[component.firstNode + link.node] +=
                    valueOf(Contact{-1, -1, 0, conductance, radiation.gain(kelvin) / slope});
            }
    return sums;
}

// ---- Assembly

void ResistorNetworks::SolveNetworks()
{
    const ModelContext& project = matrix_.GetProject();
    const std::vector<double> conductances = sumByNode([](const Contact& contact) { return contact.conductance; });
    for (const Component& component : components_) {
        ResistorNetwork::NetworkSolver& solver = component.model->solver;
        solver.referenceSpecificHeat = matrix_.ReferenceSpecificHeat();
        solver.falseTimeStep = matrix_.currentVariable->falseTimeStep;
        solver.assemble(&project, std::span(conductances).subspan(component.firstNode));
    }

    const std::vector<double> heat =
        sumByNode([](const Contact& contact) { return contact.conductance * contact.excess; });
    for (const Component& component : components_) {
        ResistorNetwork::NetworkSolver& solver = component.model->solver;
        solver.solve(std::span(heat).subspan(component.firstNode));
        solver.applyCorrection();
        solver.computeResidual(&project);
    }
    isLinkedToSolver() ? AddNetworkLinkSources() : addRelaxedLinkHeat();
    FixNetworkVolumeCells();
}

void ResistorNetworks::AddNetworkLinkSources()
{
    const EquationRef equation = matrix_.CurrentEquation();
    for (const Component& component : components_)
        forEachContact(component, [&](const Link&, const Contact& contact) {
            if (contact.reachesCell())
                equation.addSources(contact.cell, contact.conductance, -contact.conductance * contact.excess);
        });
}

void ResistorNetworks::addRelaxedLinkHeat()
{
    constexpr double relaxation = 0.01;
    RescaleExplicitLinkHeat();
    double unsettled = 0;
    const ComputationalGrid& grid = matrix_.GetGrid();
    const EquationRef equation = matrix_.CurrentEquation();
    for (const Component& component : components_)
        forEachContact(component, [&](const Link& link, const Contact& contact) {
            float& heat = link.region->faceBoundarySources[contact.position];
            const double present = -contact.conductance * contact.excess;
            heat = static_cast<float>(heat == 0 ? present : heat + relaxation * (present - heat));
            if (!contact.reachesCell())
                return;
            equation.addSu(contact.cell, heat);
            unsettled += std::abs(present - heat);
            // The corrections pass through the component, which steadies them and leaves the result alone.
            if (const int face = link.region->faces[contact.position];
                contact.conductance > 0 && !grid.isBoundaryFaceOfCell(face, contact.cell))
                matrix_.SetFaceCoefficient(face, static_cast<float>(contact.conductance));
        });
    unsettledHeat_ = static_cast<float>(Mpi::sum(unsettled));
}

/// Where all the power must leave through the links, their relaxed heat is made to sum to it.
void ResistorNetworks::RescaleExplicitLinkHeat()
{
    std::vector<double> totals(components_.size());
    for (std::size_t i = 0; i < components_.size(); ++i)
        forEachContact(components_[i], [&](const Link& link, const Contact& contact) {
            totals[i] += link.region->faceBoundarySources[contact.position];
        });
    Mpi::sumEach(totals);

    for (std::size_t i = 0; i < components_.size(); ++i) {
        const ResistorNetwork::NetworkSolver& solver = components_[i].model->solver;
        const double power = std::accumulate(solver.sources.begin(), solver.sources.end(), 0.0);
        const auto radiates = [](const Link& link) { return link.region->radiantExchange.emission > 0; };
        if (power == 0 || totals[i] == 0 || std::ranges::any_of(components_[i].links, radiates) ||
            !solver.losesHeatByLinksOnly())
            continue;
        for (const Link& link : components_[i].links)
            for (float& heat : link.region->faceBoundarySources)
                heat = static_cast<float>(heat * power / totals[i]);
    }
}

/// The component's own cells only show a temperature: they are not solved for.
void ResistorNetworks::FixNetworkVolumeCells() const
{
    const EquationRef equation = matrix_.CurrentEquation();
    for (const Component& component : components_) {
        if (!component.volume)
            continue;
        bool passesCorrections = false;
        if (!isLinkedToSolver())
            forEachContact(component, [&](const Link&, const Contact& contact) {
                passesCorrections |= contact.reachesCell() && contact.conductance > 0;
            });
        for (const int cell : component.volume->cells)
            passesCorrections ? equation.setSu(cell, 0) : equation.fixRow(cell);
    }
}

// ---- Within the linear solve

template <class CorrectionOf, class AddSource>
void ResistorNetworks::respondTo(CorrectionOf correctionOf, AddSource addSource)
{
    const std::vector<double> heat = sumByNode([&](const Contact& contact) {
        return contact.conductance * (contact.excess + (contact.reachesCell() ? correctionOf(contact.cell) : 0));
    });
    for (const Component& component : components_) {
        ResistorNetwork::NetworkSolver& solver = component.model->solver;
        solver.solve(std::span(heat).subspan(component.firstNode));
        forEachContact(component, [&](const Link& link, const Contact& contact) {
            if (contact.reachesCell())
                addSource(contact.cell, contact.conductance * solver.correction[link.node]);
        });
    }
}

void ResistorNetworks::takeFixedCorrections(std::span<const float> corrections)
{
    const std::span<float> values = matrix_.currentVariable->floatValues();
    for (std::size_t cell = 0; cell < values.size(); ++cell)
        values[cell] += corrections[cell];
    matrix_.ExchangeHaloValues(values);
}

void ResistorNetworks::updateSource(std::span<const float> correction, std::span<float> source)
{
    respondTo([=](int cell) { return correction[cell]; },
              [=](int cell, double heat) { source[cell] += static_cast<float>(heat); });
}

ResidualNorms ResistorNetworks::solveLinked(ASolver& system, int maxPasses, float normReduction)
{
    // The fixed rows are settled first, and what that does to their neighbours goes into the residual.
    system.solveFixedRows();
    system.exchangeCorrection();
    const double first = system.residualNorm();
    system.restoreSuFromBlock();
    system.applyFixedRowCorrections();
    system.setUpSolver(maxPasses * maxLocalIterations);
    system.saveState();

    double norm = first;
    for (int pass = 0; pass < maxPasses && norm > first * normReduction; ++pass) {
        system.solveOrCycle(maxLocalIterations, localResidualReduction);
        system.exchangeCorrection();
        system.accumulateCorrection();
        system.restoreSu();
        respondTo([&](int cell) { return system.accumulatedCorrectionValue(cell); },
                  [&](int cell, double heat) {
                      if (system.isFreeRow(cell))
                          system.addSu(cell, heat);
                  });
        norm = Mpi::sum(system.accumulatedResidualNorm());
    }
    system.restoreCorrection();
    return {static_cast<float>(first), static_cast<float>(norm)};
}

// ---- Results

void ResistorNetworks::UpdateNetworkLinkResults()
{
    const ComputationalGrid& grid = matrix_.GetGrid();
    const float specificHeat = matrix_.ReferenceSpecificHeat();
    const std::span<float> outsideHeatFlows = environmentValues(matrix_, Buffer::heatFlows);
    std::vector<SurfaceTotals> totals;

    for (const Component& component : components_) {
        const std::vector<Node>& nodes = component.model->network.nodes;
        component.model->solver.applyCorrection();
        const std::size_t firstTotal = totals.size();
        for (const Link& link : component.links) {
            link.region->AllocateFaceTemperatures(nodes[link.node].currentValue);
            link.region->AllocateFaceValues();
            totals.push_back({link.region});
            totals.back().temperature.add(nodes[link.node].currentValue, 1);
        }
        const auto record = [&](const Link& link, const Contact& contact) {
            const double intoNode = contact.conductance * contact.excess * specificHeat;
            const auto flow =
                static_cast<float>(grid.faceSign(link.region->faces[contact.position], contact.cell) * intoNode);
            link.region->faceValues[contact.position] = flow;
            if (!contact.reachesCell())
                outsideHeatFlows[contact.entry] = flow;
            if (!grid.isHaloCell(contact.cell))
                totals[firstTotal + (&link - component.links.data())].addHeatFlow(grid.isFlowCell(contact.cell),
                                                                                  intoNode);
        };
        forEachContact(component, record, Faces::All);

        // A network without nodes leaves its cells as they are, where -1e20 would stand in them as a temperature.
        if (component.volume && !nodes.empty()) {
            const float hottest = std::ranges::max_element(nodes, {}, &Node::currentValue)->currentValue;
            for (const int cell : component.volume->cells)
                matrix_.currentVariable->setValue(cell, hottest);
        }
    }
    storeSurfaceTotals(totals);
}

void ResistorNetworks::protectLinkResults() const
{
    for (const Component& component : components_)
        for (const Link& link : component.links)
            link.region->radiationFlag = true;
}

} // namespace Ventrix
