#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/Strings.h"
#include "Ventrix/Attributes/Record.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/Variables/Variable.h"

#include <ostream>

namespace Ventrix {
namespace {

/// The first word of a text; `fallback` when it has none.
std::string firstWordOr(std::string_view text, std::string_view fallback)
{
    const std::string_view word = Utilities::takeWord(text);
    return std::string(word.empty() ? fallback : word);
}

} // namespace

void Variable::readSettings(std::istream& in)
{
    const std::string line = CustomStreams::readLine(in);
    if (line.size() < 3)
        throw std::runtime_error("Error reading variable name!\n" + line + "\n");
    name = line.substr(2);
    if (name.starts_with(VariableNames::concentrationPrefix))
        name.erase(0, VariableNames::concentrationPrefix.size() + 1);
    describeSettings(Record(in, Record::newestVersion));
}

void Variable::writeSettings(std::ostream& out) const
{
    out << "  ";
    if (isConcentration())
        out << VariableNames::concentrationPrefix << ' ';
    out << name << '\n';
    const_cast<Variable*>(this)->describeSettings(Record(out)); // a writing pass changes nothing
}

void Variable::describeSettings(Record r)
{
    r.scanned("Initial Value=", "Error reading initial value!\n", initialValue);
    r.scanned("Stop Residual Sum=", "Error reading stop residual sum value!\n", stopResidualSum);
    r.scanned("False Time Step=", "Error reading false time step value!\n", falseTimeStep);
    r.scanned("Outer Linear Relaxation=", "Error reading outer relaxation value!\n", outerLinearRelaxation);
    r.scanned("Maximum Bound=", "Error reading max bound value!\n", maximumBound);
    r.scanned("Minimum Bound=", "Error reading min bound value!\n", minimumBound);
    r.scanned("Maximum Inner Iterations=", "Error reading max inner iteration value!\n", maximumInnerIterations);

    r.scanned("Linear Solver=", "Error reading linear solver!\n", restOfLine(linearSolverSetting));
    if (r.reading())
        linearSolverSetting = firstWordOr(linearSolverSetting, LinearSolverNames::conjugateResidual);

    // Every variable writes its reduction, but only the pressure takes it from the file.
    float reduction = linearSolverResidualReduction;
    r.optionalScanned("Linear Solver Residual Reduction=", "Error reading linear solver residual reduction!\n",
                      isPressure() ? linearSolverResidualReduction : reduction);

    if (usesMultigrid())
        r.reading() ? amgControl.read(r.in()) : amgControl.write(r.out());
    else if (linearSolverSetting == LinearSolverNames::gpuMultigrid)
        r.reading() ? amgxControl.read(r.in()) : void(amgxControl.write(r.out()));

    // An optional line that is there but whose value cannot be read (a field precision that is no number, a flag
    // with no word) is refused with a message of its own, where leaving the setting as it was would take a damaged
    // record silently. A flag's word other than "Yes", "yes" among them, still reads as No.
    r.optionalScanned("Use Gradient Reconstruction=", "Error reading gradient reconstruction!\n",
                      yesNo(useGradientReconstruction));
    std::string scheme = convectionScheme;
    r.optionalScanned("Convection Scheme=", "Error reading convection scheme!\n", restOfLine(scheme));
    convectionScheme = firstWordOr(scheme, convectionScheme);
    r.optionalScanned("Field Precision=", "Error reading field precision!\n", fieldPrecision);
    r.optionalScanned("Check Convergence=", "Error reading check convergence!\n", yesNo(checkConvergence));
    if (bool obsolete = false; r.reading())
        r.optionalScanned("Is Concentration=", "Error reading is concentration!\n", yesNo(obsolete));

    if (r.optionalScanned("Use Initial Relaxation=", "Error reading use initial relaxation!\n",
                          yesNo(useInitialRelaxation)) &&
        useInitialRelaxation) {
        r.scanned("Number Of Initial Iterations=", "Error reading number of initial iterations!\n",
                  numberOfInitialIterations);
        r.scanned("Initial False Time Step=", "Error reading initial false time relaxation value!\n",
                  initialFalseTimeStep);
    }
    if (r.optionalScanned("Adjust Minimum Bound=", "Error reading adjust minimum bound!\n",
                          yesNo(adjustMinimumBoundFlag)) &&
        adjustMinimumBoundFlag)
        r.scanned("Adjustment Delta=", "Error reading adjustement delta value!\n", adjustmentDelta);
}

void Variable::writeLinearSolver(std::ostream& out) const
{
    out << "Linear Solver= " << linearSolverSetting << '\n';
    if (linearSolverSetting == LinearSolverNames::gpuMultigrid)
        amgxControl.writeSummary(out);
}

} // namespace Ventrix
