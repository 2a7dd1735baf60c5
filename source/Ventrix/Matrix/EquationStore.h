#pragma once

#include <span>
#include <variant>

namespace Ventrix {

/// A row whose central coefficient reaches this keeps its value.
inline constexpr float fixedRowCoefficient = 1e10f;

/// A face between two cells, and its place in the per-face arrays.
struct InnerFace {
    int slot;
    int low;
    int high;
};

/// The equation being assembled, wherever it is kept: in the project's float arrays or in a `TSolver`.
///
/// It is in correction form: `su` is the residual of the current values, and the solve finds their change. So every
/// implicit coefficient comes with the explicit flux that it carries at the current values.
template <class T>
struct EquationStore {
    using Real = T;

    std::span<const T> value; ///< the current values of the variable
    std::span<T> sp;          ///< per cell: the part of the central coefficient that no neighbour contributes
    std::span<T> su;          ///< per cell: the source
    std::span<T> aLow;        ///< per face: the coefficient of the high cell in the low cell's equation
    std::span<T> aHigh;       ///< per face: the coefficient of the low cell in the high cell's equation

    void addSp(int cell, double coefficient) const { sp[cell] += static_cast<T>(coefficient); }
    void addSu(int cell, double source) const { su[cell] += static_cast<T>(source); }

    void addSources(int cell, double coefficient, double source) const
    {
        addSp(cell, coefficient);
        addSu(cell, source);
    }

    void setSources(int cell, double coefficient, double source) const
    {
        sp[cell] = static_cast<T>(coefficient);
        su[cell] = static_cast<T>(source);
    }

    /// Adds the source coefficient * (target - value).
    void addTowards(int cell, double coefficient, double target) const
    {
        addSources(cell, coefficient, coefficient * (target - value[cell]));
    }

    /// Replaces the cell's own terms by coefficient * (target - value).
    void setTowards(int cell, double coefficient, double target) const
    {
        setSources(cell, coefficient, coefficient * (target - value[cell]));
    }

    /// The cell keeps its current value.
    void fix(int cell) const { setSources(cell, fixedRowCoefficient, 0); }

    /// Moves an explicit flux from the low to the high cell.
    void transfer(const InnerFace& face, T flux) const
    {
        su[face.low] -= flux;
        su[face.high] += flux;
    }

    /// Links the two cells symmetrically; `flux` is what passes from the low to the high cell now.
    void couple(const InnerFace& face, T coefficient, T flux) const
    {
        aLow[face.slot] += coefficient;
        aHigh[face.slot] += coefficient;
        transfer(face, flux);
    }
};

using AnyEquationStore = std::variant<EquationStore<float>, EquationStore<double>>;

} // namespace Ventrix
