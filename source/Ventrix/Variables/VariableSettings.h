#pragma once

#include "Ventrix/LinearSolvers/AMGCntrl.h"
#include "Ventrix/LinearSolvers/AMGXCntrl.h"

#include <string>

namespace Ventrix {

/// The family of a variable's equation.
enum class EquationKind { Plain = 0, Energy = 1, Flow = 3 };

/// What a variable is and how its equation is solved. The defaults solve nothing: `maximumInnerIterations` is 0.
struct VariableSettings {
    static constexpr int scalarDirection = 3;

    std::string name;
    int direction = scalarDirection; ///< the axis of a velocity component
    EquationKind kind = EquationKind::Plain;
    int index = -1; ///< position in the variable control

    float initialValue = 0;
    float maximumBound = 1e10f;
    float minimumBound = -1e10f;
    float falseTimeStep = 1e10f; ///< s
    float outerLinearRelaxation = 1;
    std::string convectionScheme = "FOU";
    bool useGradientReconstruction = true;

    int maximumInnerIterations = 0;
    std::string linearSolverSetting; ///< "CR", "ILU", "AMG", or the name of a direct or GPU solver
    float linearSolverResidualReduction = 0.001f;
    AMGCntrl amgControl;
    AMGXCntrl amgxControl;

    bool useInitialRelaxation = false;
    int numberOfInitialIterations = 0;
    float initialFalseTimeStep = 1; ///< s
    bool adjustMinimumBoundFlag = false;
    float adjustmentDelta = 10;

    bool storeField = true;     ///< false writes an empty record to the field files
    bool useTypedField = false; ///< the values live in `typedField`, not in `values`
    int fieldPrecision = 3;     ///< of the typed field: 0 single, otherwise double
};

} // namespace Ventrix
