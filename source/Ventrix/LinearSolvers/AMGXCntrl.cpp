#include "Ventrix/LinearSolvers/AMGXCntrl.h"

#include "Foundation/Streams/CheckedCount.h"
#include "Foundation/Streams/KeywordReader.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace Ventrix {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* blockName = "AMGX Control";

struct Setting {
    const char* key;
    int AMGXCntrl::*member;
    std::vector<const char*> names;

    std::string of(const AMGXCntrl& control) const
    {
        return names[CustomStreams::checkedIndex(control.*member, names.size(), key)];
    }
};

const Setting solverType{"Linear Solver Type=", &AMGXCntrl::linearSolverType, {"AMG", "KRYLOV", "LIGHTWEIT"}};
const Setting krylovSolver{"Krylov Linear Solver Type=",
                           &AMGXCntrl::krylovSolverType,
                           {"FGMRES", "PCG", "PCGF", "PBICGSTAB", "CG", "BICGSTAB"}};
const Setting preconditioner{"Krylov Preconditioner Type=",
                             &AMGXCntrl::krylovPreconditionerType,
                             {"AMG", "MULTICOLOR_DILU", "MULTICOLOR_ILU", "BLOCK_JACOBI", "MULTICOLOR_GS", "NOSOLVER"}};
const Setting lightweightSolver{"Lightweight Linear Solver Type=",
                                &AMGXCntrl::lightweightSolverType,
                                {"MULTICOLOR_DILU", "MULTICOLOR_ILU", "BLOCK_JACOBI", "MULTICOLOR_GS"}};
const Setting cycle{"Cycle Type=", &AMGXCntrl::cycleType, {"V", "W", "F", "CG", "CGF"}};
const Setting smoother{"Amg Smoother Type=",
                       &AMGXCntrl::smootherType,
                       {"BLOCK_JACOBI", "MULTICOLOR_DILU", "MULTICOLOR_GS", "MULTICOLOR_ILU", "POLYNOMIAL"}};
const Setting algorithm{"AMG AlgorithmType Type=", &AMGXCntrl::amgAlgorithmType, {"CLASSICAL", "AGGREGATION"}};
const Setting coarseSolver{
    "Coarse Solver Type=", &AMGXCntrl::coarseSolverType, {"DENSE_LU_SOLVER", "MULTICOLOR_DILU", "NOSOLVER"}};

constexpr const Setting* solverSettings[] = {&solverType, &krylovSolver, &preconditioner, &lightweightSolver};
constexpr const Setting* multigridSettings[] = {&cycle, &smoother, &algorithm, &coarseSolver};

constexpr int iterationLimit = 1000, levelLimit = 100;
constexpr double tolerance = 0.0001;

// An index outside its setting's names is refused as it is read, with the key in the error, where storing it would
// leave the summary and the configuration with no name to write, long after the settings file that holds it was read.
void readSetting(std::istream& in, const Setting& setting, AMGXCntrl& control)
{
    if (int position = 0; CustomStreams::readOptionalKeyed(in, setting.key, blockName, position))
        control.*setting.member =
            static_cast<int>(CustomStreams::checkedIndex(position, setting.names.size(), setting.key));
}

void addMultigridParts(Json& solver, const AMGXCntrl& control)
{
    solver.update({{"smoother", smoother.of(control)}, {"coarse_solver", coarseSolver.of(control)}});
}

void addPresweeps(Json& solver, const AMGXCntrl& control, int sweeps)
{
    solver.update({{"interpolator", "D2"}, {"presweeps", sweeps}});
    if (algorithm.of(control) == "AGGREGATION")
        solver["selector"] = "SIZE_2";
}

void addMonitoring(Json& solver)
{
    solver.update(
        {{"obtain_timings", 1}, {"max_iters", iterationLimit}, {"monitor_residual", 1}, {"store_res_history", 1}});
}

void addScope(Json& solver)
{
    solver.update({{"convergence", "RELATIVE_INI_CORE"}, {"scope", "main"}});
}

void addTolerance(Json& solver)
{
    solver.update({{"tolerance", tolerance}, {"norm", "L1"}});
}

Json multigridConfig(const AMGXCntrl& control)
{
    Json solver{{"print_grid_stats", 1}, {"solver", "AMG"}, {"algorithm", algorithm.of(control)}};
    addMultigridParts(solver, control);
    solver["print_solve_stats"] = 1;
    addPresweeps(solver, control, 1);
    addMonitoring(solver);
    addScope(solver);
    solver.update({{"max_levels", levelLimit}, {"cycle", cycle.of(control)}});
    addTolerance(solver);
    solver["postsweeps"] = 1;
    return solver;
}

Json multigridPreconditioner(const AMGXCntrl& control)
{
    Json solver{{"error_scaling", 1},
                {"print_grid_stats", 1},
                {"max_uncolored_percentage", 0.05},
                {"algorithm", algorithm.of(control)},
                {"solver", "AMG"}};
    addMultigridParts(solver, control);
    addPresweeps(solver, control, 0);
    solver.update({{"max_iters", 1},
                   {"postsweeps", 3},
                   {"min_coarse_rows", 16},
                   {"relaxation_factor", 0.75},
                   {"scope", "amg"},
                   {"max_levels", levelLimit},
                   {"matrix_coloring_scheme", "PARALLEL_GREEDY"},
                   {"cycle", "V"}});
    return solver;
}

Json krylovConfig(const AMGXCntrl& control)
{
    const bool multigrid = preconditioner.of(control) == "AMG";
    Json solver{{"preconditioner", multigrid ? multigridPreconditioner(control)
                                             : Json{{"scope", "precond"}, {"solver", preconditioner.of(control)}}},
                {"solver", krylovSolver.of(control)},
                {"print_grid_stats", 1},
                {"print_solve_stats", 1}};
    addMonitoring(solver);
    if (multigrid && krylovSolver.of(control) == "FGMRES")
        solver["gmres_n_restart"] = 10;
    addScope(solver);
    addTolerance(solver);
    return solver;
}

Json lightweightConfig(const AMGXCntrl& control)
{
    Json solver{{"print_grid_stats", 1}, {"solver", lightweightSolver.of(control)}, {"print_solve_stats", 1}};
    addMonitoring(solver);
    addScope(solver);
    addTolerance(solver);
    return solver;
}

} // namespace

void AMGXCntrl::read(std::istream& in)
{
    if (!CustomStreams::extractLine(in, blockName, blockName, true))
        return;
    for (const Setting* setting : solverSettings)
        readSetting(in, *setting, *this);
    CustomStreams::extractLine(in, "AMG Solver Control", blockName, true);
    for (const Setting* setting : multigridSettings)
        readSetting(in, *setting, *this);
}

std::ostream& AMGXCntrl::write(std::ostream& out) const
{
    out << "    AMGX Control \n";
    for (const Setting* setting : solverSettings)
        out << "      " << setting->key << ' ' << this->*setting->member << '\n';
    out << "      AMG Solver Control \n";
    for (const Setting* setting : multigridSettings)
        out << "        " << setting->key << ' ' << this->*setting->member << '\n';
    return out;
}

std::ostream& AMGXCntrl::writeSummary(std::ostream& out) const
{
    const std::string type = solverType.of(*this);
    out << "AMGX Settings:\n Linear Solver Type= " << type << '\n';
    if (type == "KRYLOV") {
        out << " Linear Solver= " << krylovSolver.of(*this) << "\n Preconditioner= " << preconditioner.of(*this)
            << '\n';
        if (preconditioner.of(*this) != "AMG")
            return out;
    } else if (type != "AMG") {
        return out << " Linear Solver= " << lightweightSolver.of(*this) << '\n';
    }
    return out << " AMG Settings:\n   Algorithm= " << algorithm.of(*this) << "\n   Smoother= " << smoother.of(*this)
               << "\n   Cycle= " << cycle.of(*this) << "\n   Coarse Solver= " << coarseSolver.of(*this) << '\n';
}

std::string AMGXCntrl::buildJsonConfig() const
{
    const std::string type = solverType.of(*this);
    const auto build = type == "AMG" ? multigridConfig : type == "KRYLOV" ? krylovConfig : lightweightConfig;
    return Json{{"config_version", 2}, {"solver", build(*this)}}.dump();
}

} // namespace Ventrix
