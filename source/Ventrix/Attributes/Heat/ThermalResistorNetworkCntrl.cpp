#include "Ventrix/Attributes/Heat/ThermalResistorNetworkCntrl.h"

#include "Ventrix/Settings/SettingsText.h"

namespace Ventrix {

void CompactComponentGenerator::describe(const SettingsText& text)
{
    if (!text.comesNext("Compact Component"))
        return;
    text.record().heading("Compact Component Generator");
    const Record r = text.record().indented(6);
    r.scanned("Weight Factor=", "Error reading weight factor!\n", weightFactor);
    r.scanned("Maximum Number Of Iterations=", "Error reading maximum number of iterations!\n", maxIterations);
    r.scanned("Convergence Criterion=", "Error reading convergence criterion!\n", convergenceCriterion);
    r.scanned("Minimum Resistor Bound=", "Error reading minimum resistor bound!\n", minimumResistorBound);
    r.scanned("Maximum Resistor Bound=", "Error reading maximum resistor bound!\n", maximumResistorBound);
}

void ThermalResistorNetworkCntrl::describe(const SettingsText& text)
{
    const auto trueUnlessNo = [&](const std::string& key, std::string_view prefix, bool& value) {
        if (text.comesNext(prefix))
            text.choice({value, key + "= Yes", key + "= No"}, true);
    };

    text.onOff("Thermal Resistor Network Control", enabled);
    if (enabled) {
        text.value("Use False Time Relaxation=", "Error reading false time relaxation status!\n",
                   yesNo(useFalseTimeRelaxation));
        text.value("Has Linear Solver Link=", "Error reading linear solver link status!\n", yesNo(hasLinearSolverLink));
        text.value("Maximum Number Of Local Iterations=", "Error reading max number of local iterations!\n",
                   maxLocalIterations);
        text.value("Local Residual Reduction Factor=", "Error reading local residual reduction factor!\n",
                   localResidualReductionFactor);
        trueUnlessNo("Limit External Resistance", "Limit External", limitExternalResistance);
        text.optionalValue(
            "External Resistance Limiting Factor=", "Error reading external resistance limiting factor!\n",
            externalResistanceLimitingFactor, "External");
        trueUnlessNo("Use Single Limiting Resistance", "Use Single Limiting", useSingleLimitingResistance);
        trueUnlessNo("Allow Conduction Links", "Allow Conduction Links", allowConductionLinks);
    }
    compactComponentGenerator.describe(text);
}

} // namespace Ventrix
