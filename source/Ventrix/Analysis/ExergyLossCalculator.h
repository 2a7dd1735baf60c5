#pragma once

#include "Ventrix/Analysis/ExergyLossSettings.h"
#include "Ventrix/Variables/Variable.h"
#include "Ventrix/Variables/VariableStore.h"

namespace Ventrix {

/// Owns the field of the exergy that the air loses in each cell. While it is off, its file is neither read nor written.
class ExergyLossCalculator final : public VariableStore {
public:
    Variable exergyLoss{"Exergy Loss"}; ///< W; all 0 until it is calculated

    explicit ExergyLossCalculator(const ExergyLossSettings& settings);

    bool isActive() const { return settings_.enabled; }
    void createVariables(int cellCount);
    /// It needs a structured grid. Collective.
    void calculate(SolutionMatrix& matrix);

    bool rethrowsReadErrors() const override { return false; }
    bool storesStepFields() const override { return false; }
    void readAllFields(const ProjectStore& store, int step, const NameSet* names = nullptr) override;
    void writeFields(const ProjectStore& store, int step) override;

private:
    const ExergyLossSettings& settings_;
};

} // namespace Ventrix
