#include "Ventrix/LinearSolvers/AMGCntrl.h"

#include "Foundation/Streams/KeywordReader.h"

namespace Ventrix {

void AMGCntrl::read(std::istream& in)
{
    using CustomStreams::readKeyed, CustomStreams::readOptionalKeyed;
    if (!readOptionalKeyed(in, "Type=", "AMG type!", type))
        return;
    readKeyed(in, "Max Number Of Levels=", "maximum number of levels!", maxLevels);
    readKeyed(in, "Max Number Of Relaxations=", "maximum number of relaxations!", relaxations);
    readKeyed(in, "Max Number Of Iterations=", "maximum number of iterations!", maxIterations);
    if (readOptionalKeyed(in, "Prolongation Relaxation Type=", "Prolongation Relaxation Type!", prolongationType))
        readKeyed(in, "Inertia Relaxation=", "inertia relaxation !", inertiaRelaxation);
    readKeyed(in, "Prolongation Relaxation=", "prolongation relaxation!", prolongationRelaxation);
    readKeyed(in, "Residual Reduction=", "residual reduction!", residualReduction);
    if (std::string answer; readOptionalKeyed(in, "Exclude Fix Value Cells=", "exlcuded fix value cells", answer))
        excludeFixValueCells = answer == "Yes";
}

void AMGCntrl::write(std::ostream& out) const
{
    const auto line = [&](const char* key, auto value) { out << "    " << key << "= " << value << '\n'; };
    line("Type", static_cast<int>(type));
    line("Max Number Of Levels", maxLevels);
    line("Max Number Of Relaxations", relaxations);
    line("Max Number Of Iterations", maxIterations);
    line("Prolongation Relaxation Type", static_cast<int>(prolongationType));
    line("Inertia Relaxation", inertiaRelaxation);
    line("Prolongation Relaxation", prolongationRelaxation);
    line("Residual Reduction", residualReduction);
    line("Exclude Fix Value Cells", excludeFixValueCells ? "Yes" : "No");
}

} // namespace Ventrix
