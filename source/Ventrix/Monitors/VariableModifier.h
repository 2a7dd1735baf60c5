#pragma once

#include <array>
#include <optional>
#include <span>

namespace Ventrix {

class FaceRegion;
class Region;
class SolutionMatrix;
class Variable;

/// Turns a variable into the quantity that a region is to average. A modifier is made for one averaging and owns
/// nothing.
class VariableModifier {
public:
    /// Null when the model does not solve for it; a region then averages nothing.
    const Variable* variable() const { return variable_; }

    /// Called by a region before it asks for values.
    virtual void prepare(const Region& /*region*/) {}
    /// The values for a list of cells, each seen through the face at the same position. A volume region passes no
    /// faces. A whole list is asked for at once, where a call for each face would cost a virtual call a cell, and the
    /// hint by which a region's next face is found without a search lasts for the length of the list.
    virtual void values(std::span<const int> faces, std::span<const int> cells, std::span<float> result) = 0;
    /// One value, for use outside loops.
    float value(int face, int cell);

protected:
    explicit VariableModifier(const Variable* variable) : variable_(variable) {}
    ~VariableModifier() = default;

private:
    const Variable* variable_;
};

/// The variable's own value; 0 for a cell outside its field.
class NullVariableModifier final : public VariableModifier {
public:
    explicit NullVariableModifier(const Variable* variable) : VariableModifier(variable) {}
    void values(std::span<const int> faces, std::span<const int> cells, std::span<float> result) override;
};

/// The cell density of the variable's solution matrix, kg/m³.
class DensityVariableModifier final : public VariableModifier {
public:
    explicit DensityVariableModifier(const Variable* variable);
    void values(std::span<const int> faces, std::span<const int> cells, std::span<float> result) override;

private:
    std::span<const float> densities_;
};

/// The mass flow through a face into the cell, kg/s: the region's own where it keeps flows, else the matrix's.
class MassFlowRateVariableModifier : public VariableModifier {
public:
    MassFlowRateVariableModifier(const Variable* pressure, const Region* region);
    void values(std::span<const int> faces, std::span<const int> cells, std::span<float> result) final;

protected:
    std::span<const float> densities_; ///< where given, the flow is divided by the density

private:
    const SolutionMatrix* matrix_;
    const FaceRegion* regionWithFlows_;
};

/// The volume flow through a face into the cell, m³/s.
class FlowRateVariableModifier final : public MassFlowRateVariableModifier {
public:
    FlowRateVariableModifier(const Variable* pressure, const Region* region);
};

/// Static plus dynamic pressure, Pa.
class TotalPressureVariableModifier final : public VariableModifier {
public:
    enum class Kind {
        Plain,
        Exact, ///< the total pressure field of the solution, where that is stored
        Inline ///< only the velocity along the region's normal counts
    };

    explicit TotalPressureVariableModifier(const Variable* pressure, Kind kind = Kind::Plain);
    void prepare(const Region& region) override;
    void values(std::span<const int> faces, std::span<const int> cells, std::span<float> result) override;

private:
    Kind kind_;
    const Variable* exactField_ = nullptr;
    std::span<const float> densities_;
    std::array<std::span<const float>, 3> velocity_;
    std::optional<std::array<float, 3>> direction_;
};

} // namespace Ventrix
