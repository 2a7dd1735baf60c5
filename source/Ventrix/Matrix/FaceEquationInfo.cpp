#include "Ventrix/Matrix/FaceEquationInfo.h"

#include <ostream>

namespace Ventrix {

namespace {

void writeTransport(std::ostream& out, std::string_view kind, const FaceEquationInfo::Transport& terms)
{
    out << "  " << kind << " Cnv Coeff= " << terms.convectionCoefficient << "  " << kind << " Cnv= " << terms.convection
        << '\n';
    out << "  " << kind << " Diff Coeff= " << terms.diffusionCoefficient << "  " << kind << " Diff= " << terms.diffusion
        << '\n';
}

} // namespace

std::string_view faceEquationStageName(FaceEquationStage stage)
{
    constexpr std::string_view names[] = {"Initial", "Momentum and Diffusion", "Boundaries", "Pressure", "Gravity",
                                          "Final"};
    const auto number = static_cast<std::size_t>(stage);
    return number < std::size(names) ? names[number] : "Unknown";
}

void FaceEquationInfo::write(std::ostream& out) const
{
    const auto state = [](bool isBlocked) { return isBlocked ? " Blocked\n" : " Open\n"; };
    out << "Face Index= " << faceIndex << "  Face Dir= " << direction << '\n';
    out << "  Low Cell= " << lowCell << "  High Cell Index= " << highCell << '\n';
    out << "  Blockage Info \n";
    for (int axis = 0; axis < 3; ++axis)
        out << "  dir= " << axis << "\n  low side= " << state(blocked[axis][0])
            << "  high side= " << state(blocked[axis][1]);
    out << "  Area= " << area << "  OAF= " << openAreaFraction << '\n';
    out << "  Velocity= " << velocity << '\n';
    writeTransport(out, "Inline", transport[direction]);
    for (int axis = 0; axis < 3; ++axis)
        if (axis != direction)
            writeTransport(out << "  Offline Dir= " << axis << '\n', "Offline", transport[axis]);
    out << "  Momentum Ap= " << momentumAp << "  Momentum Su= " << momentumSu << '\n';
    out << "  Pressure Su= " << pressureSu << "  lP= " << lowPressure << "  hP= " << highPressure << '\n';
    out << "  Sections:\n";
    for (int stage = 1; stage < storedStages; ++stage)
        out << "   " << faceEquationStageName(static_cast<FaceEquationStage>(stage)) << "\n     Su=" << stageSu[stage]
            << "  Ap= " << stageAp[stage] << '\n';
}

} // namespace Ventrix
