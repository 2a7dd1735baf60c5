#pragma once

#include "Ventrix/Variables/Variable.h"
#include "Ventrix/Variables/VariableStore.h"

namespace Ventrix {

struct InletTurbulence;

/// Base of the turbulence models, and itself the laminar model: every step that the matrix asks of it does nothing.
class Turbulence : public VariableStore {
public:
    Variable turbulenceGeneration{"Turbulence Generation"}; ///< by shear
    Variable buoyancyGeneration;                            ///< never stored
    Variable turbulentViscosity{"Turbulent Viscosity"};     ///< kg/(m s)
    Variable yPlus{"Y Plus"};
    Variable localRe{"Local Re"};

    explicit Turbulence(std::string modelName = "Laminar");

    const std::string& modelName() const { return modelName_; }
    /// Gives the model its variables, regions, grid and matrix. Only the settings work without them.
    void attach(ModelContext& context) { context_ = &context; }

    // Set-up, in the order of the project's initialisation
    virtual void excludeFromConvergenceCheck() {}
    virtual void allocateFields();
    virtual void prepareWallData() {}
    virtual void applyLaminarRegions() {}

    // The property update of each outer iteration; `initial` marks the one of the initialisation.
    virtual void beforeWallFunctions(bool /*initial*/) {}
    virtual void calculateWallFunctions() {}
    virtual void updateTurbulentViscosity(bool /*initial*/) {}

    // Terms of the equation that the matrix is assembling
    /// Adds to the matrix's diffusion coefficient of each cell.
    virtual void addTurbulentDiffusion() {}
    /// The share of the turbulent viscosity that `addTurbulentDiffusion` adds to the variable's diffusion coefficient.
    virtual float turbulentDiffusionShare(const Variable&) const { return 0; }
    /// The sources of k or epsilon, into whichever equation store the matrix uses.
    virtual void addSourceTerms() {}

    virtual void setViscosityUpperBound(float) {}
    virtual float viscosityUpperBound() const { return 1e10f; }
    virtual bool needsWallDistance() const { return storeLocalRe(); }
    virtual bool hasTransportEquations() const { return false; }
    /// Null for a model that transports no k and epsilon.
    virtual const InletTurbulence* inletTurbulence() const { return nullptr; }
    virtual bool faceResistanceTurbulence() const { return false; }
    virtual bool volumeResistanceTurbulence() const { return false; }
    virtual bool faceResistanceLaminar() const { return false; }
    virtual bool volumeResistanceLaminar() const { return false; }
    virtual bool generationByBuoyancy() const { return false; }
    virtual float turbulentPrandtlNumber() const { return 0.85f; }
    virtual float turbulentSchmidtNumber() const { return 0.5f; }
    virtual float vonKarmanConstant() const { return 0.435f; }
    virtual float viscosityConstant() const { return 0.09f; } ///< C_mu

    /// Fills the local Reynolds number, rho |U| y / mu, from each cell's distance to the nearest wall (m).
    void calculateLocalRe(std::span<const float> wallDistance);

    // Stored fields. They go into the files in the order in which they were switched on.
    void setStoreLocalRe(bool on) { setStored(localRe, on); }
    void setStoreTurbulentViscosity(bool on) { setStored(turbulentViscosity, on); }
    void setStoreTurbulenceGeneration(bool on) { setStored(turbulenceGeneration, on); }
    void setStoreYPlus(bool on) { setStored(yPlus, on); }
    bool storeLocalRe() const { return isStored(localRe); }
    bool storeTurbulentViscosity() const { return isStored(turbulentViscosity); }
    bool storeTurbulenceGeneration() const { return isStored(turbulenceGeneration); }
    bool storeYPlus() const { return isStored(yPlus); }
    /// Sizes the stored fields, and puts them in the order that a settings read gives.
    void rebuildStoredVariables(int cellCount);
    bool rethrowsReadErrors() const override { return false; }
    bool storesStepFields() const override { return true; }
    void readAllFields(const ProjectStore& store, int step, const NameSet* names = nullptr) override;

    /// Reads what follows the model's name line.
    virtual void readSettings(std::istream& in);
    /// Writes the whole block, heading and name included.
    virtual void writeSettings(std::ostream& out) const;

protected:
    ModelContext& model() const { return *context_; }
    SolutionMatrix& matrix() const;
    bool isStored(const Variable& field) const;
    void setStored(Variable& field, bool on);

    /// Pa s, for every cell at its present temperature.
    std::span<const float> laminarViscosities() const;
    /// The turbulent viscosity over the turbulent diffusion coefficient of a variable.
    float diffusionDivisor(const Variable& variable) const;
    /// In the temperature equation, multiplies the flow cells' coefficients by cp over the reference cp.
    void weightHeatDiffusion() const;

private:
    std::string modelName_;
    ModelContext* context_ = nullptr;
};

} // namespace Ventrix
