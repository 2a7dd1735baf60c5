#pragma once

#include "Ventrix/Variables/Variable.h"
#include "Ventrix/Variables/VariableStore.h"

#include <array>
#include <memory>
#include <span>

namespace Ventrix {

class Humidity;
class Pressure;
class Temperature;
class VelocityComponent;

/// The project's solved variables, in solving order, and the property and result fields derived from them.
class VariableCntrl : public VariableStore {
public:
    std::vector<Variable*> concentrations;
    std::array<VelocityComponent*, 3> velocity{}; ///< null in a model without flow

    // Fields that are not solved, and that `findVariable` does not find
    Variable velocityMagnitude{VariableNames::velocityMagnitude};
    /// At the cell centres.
    std::array<Variable, 3> cellVelocity{Variable(VariableNames::velocity[0]), Variable(VariableNames::velocity[1]),
                                         Variable(VariableNames::velocity[2])};
    Variable heatFluxMagnitude{"Heat Flux Magnitude"};
    std::array<Variable, 3> heatFlux{Variable("X Heat Flux"), Variable("Y Heat Flux"), Variable("Z Heat Flux")};
    Variable surfaceHeatFlux{"Surface Heat Flux"};
    Variable totalPressure{"Total Pressure"};
    Variable density{"Density", 1.19f};
    Variable laminarViscosity{"Laminar Viscosity", 1.84e-5f};
    Variable specificHeat{"Specific Heat", 1005.0f};
    Variable conductivity{"Conductivity", 0.0261f};
    std::array<Variable, 3> conductivityComponents{Variable("K1 Conductivity"), Variable("K2 Conductivity"),
                                                   Variable("K3 Conductivity")};

    // Read these freely; change them through the setters, which keep the field files in step.
    bool errorFields = false;
    bool storeTotalPressure = false;
    bool storeDensity = false;
    bool storeHeatFluxes = false;
    bool storeMomentumFields = true;
    bool storeLaminarViscosity = false;
    bool storeConductivity = false;
    bool storeConductivityComponents = false;
    bool storeSpecificHeat = false;
    FieldFileKind otherFieldsFile; ///< of the components' `otherValues`

    VariableCntrl();
    ~VariableCntrl() override;

    // The solved variables; `variables` lists them.
    /// A new, unregistered variable of the class that the name selects.
    static std::unique_ptr<Variable> createVariable(std::string_view variableName);
    /// Appends the variable, and gives it its `index`.
    Variable& registerVariable(std::unique_ptr<Variable> variable);
    Variable& addVariable(std::string_view variableName) { return registerVariable(createVariable(variableName)); }
    void removeVariable(const Variable* variable);
    void deleteVariables();
    /// Replaces each plain variable whose name selects a class by a copy of that class.
    void specialiseVariables();
    Variable* findVariable(std::string_view variableName) const;
    /// Null when `i` is out of range.
    Variable* getVariable(int i) const;
    VelocityComponent* getVelocityComponent(int axis) const;
    /// Null when not solved. No search is made.
    Temperature* temperature() const { return temperature_; }
    Pressure* pressure() const { return pressure_; }
    Humidity* humidity() const { return humidity_; }

    // What is stored
    void setErrorFields(bool on);
    /// The multi-level grid keeps the components' `otherValues` in a file of their own.
    void setKeepsOtherFields(bool on);
    void setStoreTotalPressure(bool on);
    void setStoreDensity(bool on);
    void setStoreLaminarViscosity(bool on);
    void setStoreConductivity(bool on);
    void setStoreSpecificHeat(bool on);
    void setStoreHeatFluxes(bool on);
    void setStoreConductivityComponents(bool on);
    void setStoreMomentumFields(bool on);

    // Operations on all the variables
    void resize(int cellCount);
    void initialiseAll();
    void setSolutionMatrix(SolutionMatrix* matrix);
    void useTypedFieldsForMixedPrecision();
    void allocateErrorFields();
    void storePreviousValues();
    void resetFlowResiduals();
    void clearMemory();
    bool anyVariableUsesAMG() const;
    bool isConverged(float factor = 1) const;
    /// Gives the variables the boundary sources that the region's attributes call for.
    void addRegionSources(Region& region, bool useConsistentMomentum);
    /// The same for all these regions, with one reduction for their fixed flows. Collective.
    void addRegionSources(std::span<Region* const> regions, bool useConsistentMomentum);

    // Derived fields
    void prepareVelocityMagnitude();
    /// Sizes the cell velocities and their magnitude, and computes them.
    void updateCellVelocities();
    void computeCellVelocities();
    void computeVelocityMagnitude();
    void initialiseCellHeatFluxes(int cellCount);
    void initialiseSurfaceHeatFlux(int cellCount);
    void allocateConductivityComponents(int cellCount);

    // Files
    void readAttributes(std::istream& in);
    void writeAttributes(std::ostream& out) const;
    void readAttributesFile(const std::string& path);
    void writeAttributesFile(const std::string& path, bool zipped) const;
    void readCellVelocities(const std::string& path);
    void writeCellVelocities(const std::string& path, bool compressed) const;
    bool rethrowsReadErrors() const override { return true; }
    bool storesStepFields() const override { return true; }
    void readAllFields(const ProjectStore& store, int step, const NameSet* names = nullptr) override;
    void writeFields(const ProjectStore& store, int step) override;
    void afterFieldsRead(float fallbackDensity) override;
    bool needsRead(const NameSet* names, int step, VariableReadType type) override;
    void copyFieldFiles(const ProjectStore& from, const ProjectStore& to, int step, std::ostream& log) const override;

    // Comparison. `message` comes in as the prefix of each variable's line, and goes out as the report.
    bool equals(const VariableCntrl& other) const;
    bool differs(const VariableCntrl& other) const { return !equals(other); }
    bool compareWithinTolerance(const VariableCntrl& other, float tolerance, float& maxDifference, std::string& message,
                                const NameSet& excludedNames, bool withLocation) const;
    bool boundarySourcesEqual(const VariableCntrl& other, std::string& message) const;

private:
    /// Rebuilds every list and short cut from the owned variables.
    void updateLists();
    void setStored(bool& flag, bool on, std::vector<Variable*> members, std::string extension);
    std::vector<Variable VariableCntrl::*> storedProperties() const;
    void readOtherFields(const ProjectStore& store, const NameSet* names);
    void writeOtherFields(const std::string& path) const;
    std::vector<VelocityComponent*> velocityComponentsInListOrder() const;

    std::vector<std::unique_ptr<Variable>> owned_;
    Temperature* temperature_ = nullptr;
    Pressure* pressure_ = nullptr;
    Humidity* humidity_ = nullptr;
};

} // namespace Ventrix
