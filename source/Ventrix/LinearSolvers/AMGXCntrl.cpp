#include "Ventrix/LinearSolvers/AMGXCntrl.h"

#include "Foundation/Streams/KeywordReader.h"

#include <ostream>

namespace Ventrix {
namespace {

struct Setting {
    const char* key;
    int AMGXCntrl::*member;
};

constexpr Setting solverSettings[] = {{"Linear Solver Type=", &AMGXCntrl::linearSolverType},
                                      {"Krylov Linear Solver Type=", &AMGXCntrl::krylovSolverType},
                                      {"Krylov Preconditioner Type=", &AMGXCntrl::krylovPreconditionerType},
                                      {"Lightweight Linear Solver Type=", &AMGXCntrl::lightweightSolverType}};

constexpr Setting multigridSettings[] = {{"Cycle Type=", &AMGXCntrl::cycleType},
                                         {"Amg Smoother Type=", &AMGXCntrl::smootherType},
                                         {"AMG AlgorithmType Type=", &AMGXCntrl::amgAlgorithmType},
                                         {"Coarse Solver Type=", &AMGXCntrl::coarseSolverType}};

} // namespace

void AMGXCntrl::read(std::istream& in)
{
    constexpr const char* what = "AMGX Control";
    if (!CustomStreams::extractLine(in, "AMGX Control", what, true))
        return;
    for (const auto& [key, member] : solverSettings)
        CustomStreams::readOptionalKeyed(in, key, what, this->*member);
    CustomStreams::extractLine(in, "AMG Solver Control", what, true);
    for (const auto& [key, member] : multigridSettings)
        CustomStreams::readOptionalKeyed(in, key, what, this->*member);
}

std::ostream& AMGXCntrl::write(std::ostream& out) const
{
    out << "    AMGX Control \n";
    for (const auto& [key, member] : solverSettings)
        out << "      " << key << ' ' << this->*member << '\n';
    out << "      AMG Solver Control \n";
    for (const auto& [key, member] : multigridSettings)
        out << "        " << key << ' ' << this->*member << '\n';
    return out;
}

} // namespace Ventrix
