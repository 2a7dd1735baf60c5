#pragma once

#include "Ventrix/Variables/Variable.h"

namespace Ventrix {

/// The mass fraction of a contaminant or of a second gas in the air.
class Concentration final : public Variable {
public:
    /// The position of the gas among the project's materials; -1 for a tracer, which leaves the density alone.
    int fluidId = -1;

    /// The prefix of the variables file is dropped from the name.
    explicit Concentration(std::string_view speciesName = "Concentration");

    std::unique_ptr<Variable> newInstance() const override;
    bool isConcentration() const override { return true; }
    const Material* fluidMaterial() const override { return fluidMaterial_; }
    void linkFluidMaterial(const ModelContext& context) override;

    void selectLinearSolver(SolverList solvers) override;
    void setFaceRegionBoundary(FaceRegion& region, BndrySource& source) override;

    void readSettings(std::istream& in) override;
    void writeSettings(std::ostream& out) const override;

private:
    const Material* fluidMaterial_ = nullptr;
};

} // namespace Ventrix
