// Times the solve of a looped water main of about 2,000 pipes, from rest and again after a small change.
#include "FNSolver/ThermalFluidNetwork.h"

#include <fmt/core.h>

#include <chrono>

int main()
{
    using namespace FNSolver;
    constexpr std::size_t side = 32;
    ThermalFluidNetwork network;
    Graph& graph = network.graph;
    graph.addFluid({});
    const auto addPipe = [&](std::size_t from, std::size_t to) {
        const double length = 5 + static_cast<double>(graph.edges().size() * 7 % 13);
        graph.addEdge(from, to, DarcyWeisbachFunctor(HydraulicGeometry::circular(0.1), length, 5e-5));
    };
    for (std::size_t node = 0; node < side * side; ++node) {
        graph.addNode();
        if (node % side != 0)
            addPipe(node - 1, node);
        if (node >= side)
            addPipe(node - side, node);
    }
    const std::size_t inlet = graph.addNode();
    const std::size_t outlet = graph.addNode();
    addPipe(inlet, 0);
    addPipe(side * side - 1, outlet);
    network.setDatum(outlet, NodeQuantity::Pressure, 0);
    network.setDatum(inlet, NodeQuantity::Temperature, 10);

    for (const double pressure : {3e5, 3.1e5}) {
        network.setDatum(inlet, NodeQuantity::Pressure, pressure);
        const auto start = std::chrono::steady_clock::now();
        network.solve(true);
        const std::chrono::duration<double> time = std::chrono::steady_clock::now() - start;
        fmt::print("{} edges: {} iterations, {:.3f} s, {}\n", graph.edges().size(),
                   network.convergence.back().iterations, time.count(),
                   network.converged() ? "converged" : "not converged");
    }
    return network.converged() ? 0 : 1;
}
