#pragma once

#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/Variables/BndrySource.h"
#include "Ventrix/Variables/FieldRecords.h"
#include "Ventrix/Variables/VariableNames.h"
#include "Ventrix/Variables/VariableSettings.h"

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Ventrix {

class AField;
class FaceRegion;
class HybridCellRegion;
class LinearSolver;
class Material;
class ModelContext;
class Record;
class SolutionMatrix;
class VolumeRegion;
enum class MatrixSection;

/// The residuals of a variable's last solve, and what they are measured against.
struct VariableResiduals {
    float initialResidual = 1; ///< before the last inner solve
    float finalResidual = 1;   ///< after it
    float residualNormaliser = 0;
    float stopResidualSum = 0.001f; ///< converged below this share of the normaliser
    float divergenceLimit = 1e14f;
    int lastInnerIterations = 0;
    int totalInnerIterations = 0;
    bool normalised = true; ///< false: the equation gave no scale, and the normaliser is 1
    bool checkConvergence = true;
};

/// Extremes are over all processes; means and locations (cell numbers) are this process's.
struct VariableStatistics {
    float maxValue = -1e20f, minValue = 1e20f, meanValue = 0;
    int minLocation = -1, maxLocation = -1;
    float overallMaxValue = -1e20f, overallMeanValue = 0, overallMinValue = 1e20f; ///< over the stored steps
    float errorMax = -1e20f, errorMin = 1e20f;
    int errorMinLocation = -1, errorMaxLocation = -1;
};

/// One field quantity: a value per cell, with the settings and the solve cycle of its transport equation.
class Variable : public VariableSettings, public VariableResiduals, public VariableStatistics {
public:
    using SolverList = std::span<const std::unique_ptr<LinearSolver>>;

    std::vector<float> values;         ///< one per cell; unused while `useTypedField` is on
    std::vector<float> previousValues; ///< at the start of the time step
    std::vector<float> errorField;     ///< when not empty, receives each cell's residual
    std::unique_ptr<AField> typedField;
    std::unique_ptr<AField> previousTypedField;
    std::vector<float> meanHistory;
    std::vector<BndrySource> boundarySources;
    SolutionMatrix* solutionMatrix = nullptr;
    LinearSolver* linearSolver = nullptr;
    int loadedRecord = noRecord; ///< the step whose values the field holds
    bool errorFieldLoaded = false;

    Variable();
    explicit Variable(std::string_view name, float initialValue = 0);
    Variable(const Variable& other);
    Variable& operator=(const Variable&) = delete;
    virtual ~Variable();

    virtual std::unique_ptr<Variable> newInstance() const;
    /// Copies all but the error field, the mean history and the boundary sources.
    void copyFrom(const Variable& other);
    void copySettings(const Variable& other);

    // Identity
    virtual std::string getName() const { return name; }
    /// This variable, or a field derived from it, when it answers to `wanted`.
    virtual Variable* findVariable(std::string_view wanted) { return wanted == name ? this : nullptr; }
    virtual bool isConcentration() const { return false; }
    /// The gas of a concentration that adds to the density of the air; null for a tracer.
    virtual const Material* fluidMaterial() const { return nullptr; }
    /// Looks that gas up among the project's materials.
    virtual void linkFluidMaterial(const ModelContext&) {}
    virtual bool isMomentumField() const { return false; }
    virtual bool usesFlowCellsOnly() const { return false; }
    bool isVelocityComponent() const { return direction < scalarDirection; }
    bool isTemperature() const { return name == VariableNames::temperature; }
    bool isPressure() const { return name == VariableNames::pressure; }
    bool isTurbulenceVariable() const
    {
        return name == VariableNames::kineticEnergy || name == VariableNames::dissipation;
    }
    const std::string& linearSolverName() const { return linearSolverSetting; }
    bool usesMultigrid() const { return linearSolverSetting == LinearSolverNames::multigrid; }
    bool usesGpuLinearSolver() const;

    // Values
    int fieldSize() const;
    bool hasField() const { return fieldSize() > 0; }
    /// One cell's value, 0 beyond the field. Loops use `visitValues`.
    double value(int cell) const;
    virtual void setValue(int cell, double value);
    /// Calls `f` with the values as a span of float or of double, wherever they are kept.
    template <class F>
    decltype(auto) visitValues(F&& f)
    {
        return hasDoubleValues() ? f(doubleValues()) : f(floatValues());
    }
    template <class F>
    decltype(auto) visitValues(F&& f) const
    {
        return hasDoubleValues() ? f(doubleValues()) : f(floatValues());
    }
    /// Calls `f(current, previous)` with two spans of one type; `previous` is empty until a time level is stored.
    template <class F>
    decltype(auto) visitValuesAndPrevious(F&& f) const
    {
        return hasDoubleValues() ? f(doubleValues(), previousDoubleValues()) : f(floatValues(), previousFloatValues());
    }
    bool hasDoubleValues() const;
    /// The values when they are kept in that precision, else empty.
    std::span<float> floatValues();
    std::span<double> doubleValues();
    std::span<const float> floatValues() const { return const_cast<Variable*>(this)->floatValues(); }
    std::span<const double> doubleValues() const { return const_cast<Variable*>(this)->doubleValues(); }
    std::span<const float> previousFloatValues() const;
    std::span<const double> previousDoubleValues() const;

    /// Leaves the statistics as they are.
    void setAllValues(double value);
    /// Also makes `value` the minimum and the maximum.
    void fill(float value);
    /// Makes the field `cellCount` initial values.
    virtual void resize(int cellCount);
    virtual void initialise();
    void setInitialValue(double value);
    /// With `useTypedField` on, makes the typed field if there is none, and moves `values` into it.
    void createTypedField();
    void storePreviousValues();
    void resizeErrorField();
    /// Drops the fields and the boundary sources.
    virtual void clearMemory();

    // Statistics
    /// Scans a plain field only when forced or not yet scanned. Collective.
    void updateFieldStatistics(bool force);
    void updateErrorFieldRange();

    // The solve cycle
    virtual void setSolutionMatrix(SolutionMatrix* matrix) { solutionMatrix = matrix; }
    virtual void selectLinearSolver(SolverList solvers);
    /// One outer iteration: assembles, solves for the correction and applies it. Collective.
    virtual void solve();
    virtual void assemble();
    void assembleWithoutDiffusion();
    void prepareMatrix();
    void finishAssembly();
    void updateCoefficients();
    void addDiffusion();
    virtual void updateNormalisation();
    void checkDivergence();
    bool isConverged(float factor = 1) const;
    virtual void adjustMinimumBound() {}
    void setCheckConvergence(bool on) { checkConvergence = on; }
    bool isCheckConvergence() const { return checkConvergence; }
    bool isNormalised() const { return normalised; }

    // Boundary sources. A region calls back the one of the three handlers that fits its class.
    void addBoundarySource(Region* region, float coefficient, float value, CurveControl* curve, ValueControl* control,
                           RegionAttributeType sourceKind);
    virtual void applyBoundarySources();
    virtual void updateBoundarySources() {}
    virtual void addAttributeSource(VolumeRegion&, BndrySource&) {}
    virtual void setFaceRegionBoundary(FaceRegion& region, BndrySource& source);
    virtual void setHybridCellBoundary(HybridCellRegion& region, BndrySource& source);

    // The settings record
    virtual void readSettings(std::istream& in);
    virtual void writeSettings(std::ostream& out) const;
    void writeLinearSolver(std::ostream& out) const;

    // Field records. A record that is cut or malformed throws.
    bool needsReading(int record);
    virtual void readFieldText(std::istream& in, int record);
    /// Passes over a text record, checking its name and form.
    void updateFieldText(std::istream& in) const;
    void writeFieldText(std::ostream& out) const;
    virtual void readFieldBinary(std::istream& in, FieldFileLayout& layout, int record);
    void skipFieldBinary(std::istream& in, FieldFileLayout& layout) const;
    /// Returns the number of bytes written.
    std::size_t writeFieldBinary(std::ostream& out, bool compressed, Quantisation mode) const;
    void readErrorField(std::istream& in, FieldFileLayout& layout);
    static void skipErrorField(std::istream& in, FieldFileLayout& layout);
    void writeErrorField(std::ostream& out, bool compressed) const;
    /// The text form of an error field: name, count, one value a line. A record of another variable's name throws.
    void readErrorFieldText(std::istream& in);
    void skipErrorFieldText(std::istream& in) const;
    void writeErrorFieldText(std::ostream& out) const;
    /// Lets a variable rebuild its derived fields, with `density` where the matrix has none.
    virtual void refreshAfterFieldRead(float /*density*/) {}

    // Comparison
    virtual bool equals(const Variable& other) const;
    bool differs(const Variable& other) const { return !equals(other); }
    /// True when no cell differs by more than `tolerance` times the range of both fields; appends a report line.
    virtual bool compareWithinTolerance(const Variable& other, float tolerance, float& relativeDifference,
                                        std::string& message, bool withLocation) const;
    bool boundarySourcesEqual(std::span<const BndrySource> others) const;

protected:
    ModelContext& model() const;
    static LinearSolver* firstSolver(SolverList solvers);
    /// The solver of the class that "CR", "AMG" or "ILU" names; else the first.
    static LinearSolver* namedSolver(SolverList solvers, std::string_view solverName);
    /// Runs `step`, and adds its time to the variable's row of the profile.
    void timed(MatrixSection section, const std::function<void()>& step) const;
    /// True when the variable has a matrix, a linear solver and inner iterations.
    bool isSolvable() const;
    /// Solves the assembled equation and applies the relaxed, clipped correction.
    void solveAssembledEquation();
    /// Sets the normaliser and checks for divergence. `scale` is 0 when the equation offers no measure.
    void setResidualScale(double scale);
    /// The least scale whose stop, at any termination factor, lies above what the rounding of floats leaves of terms of
    /// these magnitudes summed: a few times their rounding.
    double roundingScale(double magnitudes) const;
    bool compareValues(std::span<const float> a, std::span<const float> b, float tolerance, float& relativeDifference,
                       std::string& message, bool withLocation) const;

private:
    void describeSettings(Record r);
    void readUncompressedField(std::istream& in, int version);
    void solveInMatrixArrays();
    void markLoaded(int record);
    void allocate(int cellCount, float startValue = 0);
};

} // namespace Ventrix
