#pragma once

#include <cmath>
#include <span>
#include <variant>

namespace Ventrix {

/// A diagonal of this size or more marks a fixed row: its unknown is su / ap, and it takes no part in the iteration.
inline constexpr float fixedCoefficient = 1e10f;

template <class T>
constexpr bool isFixedCoefficient(T diagonal)
{
    return diagonal >= T(fixedCoefficient);
}

/// A view of one transport equation while it is assembled, in correction form:
///
///     (sp + sum a) dx(P) - sum a dx(N) = su,
///
/// where su is the residual of the present values x. Both equation stores (the plain arrays and a TSolver) hand out
/// this view, so a discretisation rule is one template on T. Take it by value ahead of a loop; it is valid until the
/// store is resized. A face's flux is positive from its low to its high cell.
template <class T>
struct Equations {
    using Value = T;

    std::span<const T> x; ///< present values
    std::span<T> dx;      ///< correction
    std::span<T> sp;      ///< the part of the diagonal that is not a sum of face coefficients
    std::span<T> su;
    std::span<T> aLow;  ///< per face: coefficient of the high cell in the low cell's equation
    std::span<T> aHigh; ///< per face: coefficient of the low cell in the high cell's equation

    // Cells

    T solutionValue(int cell) const { return x[cell]; }
    T correctionValue(int cell) const { return dx[cell]; }
    T correctionDifference(int cell, int other) const { return dx[cell] - dx[other]; }
    T spValue(int cell) const { return sp[cell]; }
    T suValue(int cell) const { return su[cell]; }
    bool isFreeRow(int cell) const { return !isFixedCoefficient(sp[cell]); }

    void setSp(int cell, T value) const { sp[cell] = value; }
    void setSu(int cell, T value) const { su[cell] = value; }
    void addSp(int cell, T value) const { sp[cell] += value; }
    void addSu(int cell, T value) const { su[cell] += value; }

    void setSources(int cell, T diagonal, T source) const
    {
        sp[cell] = diagonal;
        su[cell] = source;
    }

    void addSources(int cell, T diagonal, T source) const
    {
        sp[cell] += diagonal;
        su[cell] += source;
    }

    void setSourcesOnCells(std::span<const int> cells, T diagonal, T source) const
    {
        for (const int cell : cells)
            setSources(cell, diagonal, source);
    }

    /// The source coefficient (value - x), in place of the cell's other sources.
    void setFixedValue(int cell, T coefficient, T value) const
    {
        setSources(cell, coefficient, (value - x[cell]) * coefficient);
    }

    /// The source coefficient (value - x).
    void addFixedValue(int cell, T coefficient, T value) const
    {
        addSources(cell, coefficient, (value - x[cell]) * coefficient);
    }

    /// The source scale (constant - slope x).
    void addLinearisedSource(int cell, T scale, T slope, T constant) const
    {
        addSources(cell, scale * slope, (constant - slope * x[cell]) * scale);
    }

    /// Makes the cell keep its present value.
    void fixRow(int cell) const { setSources(cell, fixedCoefficient, 0); }

    // Faces

    T lowCoefficient(int face) const { return aLow[face]; }
    T highCoefficient(int face) const { return aHigh[face]; }
    void setFaceCoefficient(int face, T value) const { aLow[face] = aHigh[face] = value; }
    void setLowCoefficient(int face, T value) const { aLow[face] = value; }
    void setHighCoefficient(int face, T value) const { aHigh[face] = value; }
    void addLowCoefficient(int face, T value) const { aLow[face] += value; }
    void addHighCoefficient(int face, T value) const { aHigh[face] += value; }

    /// Couples the two cells, with `flux` as what now flows from the low to the high one.
    void addDiffusionWithFlux(int face, int low, int high, T conductance, T flux) const
    {
        aLow[face] += conductance;
        aHigh[face] += conductance;
        su[low] -= flux;
        su[high] += flux;
    }

    void addDiffusion(int face, int low, int high, T conductance) const
    {
        addDiffusionWithFlux(face, low, high, conductance, conductance * (x[low] - x[high]));
    }

    // Upwind convection changes the equation of the cell that the flux enters. The weights are the two cells'
    // specific-heat ratios; `difference` stands for x(low) - x(high), weighted where there are weights.

    void addUpwindWeightedSource(T flux, int face, int low, int high, T lowWeight, T highWeight, T difference) const
    {
        // No branch: across a plane flow the sign of the flux is noise.
        const T forward = T(0.5) * (flux + std::abs(flux)), backward = flux - forward;
        aLow[face] -= backward * lowWeight;
        su[low] += backward * difference;
        aHigh[face] += forward * highWeight;
        su[high] += forward * difference;
    }

    void addUpwindWeighted(T flux, int face, int low, int high, T lowWeight, T highWeight) const
    {
        addUpwindWeightedSource(flux, face, low, high, lowWeight, highWeight,
                                lowWeight * x[low] - highWeight * x[high]);
    }

    void addUpwindSource(T flux, int face, int low, int high, T difference) const
    {
        addUpwindWeightedSource(flux, face, low, high, 1, 1, difference);
    }

    void addUpwind(T flux, int face, int low, int high) const { addUpwindWeighted(flux, face, low, high, 1, 1); }

    // The one-sided forms act only when the flux enters the cell that `lowSide` names.

    void addUpwindWeightedOneSided(T flux, int face, int low, int high, T lowWeight, T highWeight, bool lowSide) const
    {
        if (lowSide == (flux < 0))
            addUpwindWeighted(flux, face, low, high, lowWeight, highWeight);
    }

    void removeUpwindWeightedOneSided(T flux, int face, int low, int high, T lowWeight, T highWeight,
                                      bool lowSide) const
    {
        addUpwindWeightedOneSided(flux, face, low, high, -lowWeight, -highWeight, lowSide);
    }

    void replaceUpwindWeightedOneSided(T oldFlux, T newFlux, int face, int low, int high, T lowWeight, T highWeight,
                                       bool lowSide) const
    {
        removeUpwindWeightedOneSided(oldFlux, face, low, high, lowWeight, highWeight, lowSide);
        addUpwindWeightedOneSided(newFlux, face, low, high, lowWeight, highWeight, lowSide);
    }

    void addUpwindOneSided(T flux, int face, int low, int high, bool lowSide) const
    {
        addUpwindWeightedOneSided(flux, face, low, high, 1, 1, lowSide);
    }

    void removeUpwindOneSided(T flux, int face, int low, int high, bool lowSide) const
    {
        removeUpwindWeightedOneSided(flux, face, low, high, 1, 1, lowSide);
    }

    void replaceUpwindOneSided(T oldFlux, T newFlux, int face, int low, int high, bool lowSide) const
    {
        replaceUpwindWeightedOneSided(oldFlux, newFlux, face, low, high, 1, 1, lowSide);
    }
};

/// The single-cell and single-face operations of Equations for a class that learns its precision at run time.
/// `Store::visit(f)` calls f with its Equations<float> or Equations<double>. These serve scattered sources; a loop over
/// many cells or faces belongs inside one visit.
template <class Store>
class EquationAccess {
public:
    double solutionValue(int cell) const
    {
        return read([=](auto& e) { return e.solutionValue(cell); });
    }
    double correctionValue(int cell) const
    {
        return read([=](auto& e) { return e.correctionValue(cell); });
    }
    double correctionDifference(int cell, int other) const
    {
        return read([=](auto& e) { return e.correctionDifference(cell, other); });
    }
    double spValue(int cell) const
    {
        return read([=](auto& e) { return e.spValue(cell); });
    }
    double suValue(int cell) const
    {
        return read([=](auto& e) { return e.suValue(cell); });
    }
    double lowCoefficient(int face) const
    {
        return read([=](auto& e) { return e.lowCoefficient(face); });
    }
    double highCoefficient(int face) const
    {
        return read([=](auto& e) { return e.highCoefficient(face); });
    }
    bool isFreeRow(int cell) const { return !isFixedCoefficient(spValue(cell)); }

    void setSp(int cell, double value) const
    {
        apply([=](auto& e) { e.setSp(cell, value); });
    }
    void setSu(int cell, double value) const
    {
        apply([=](auto& e) { e.setSu(cell, value); });
    }
    void addSp(int cell, double value) const
    {
        apply([=](auto& e) { e.addSp(cell, value); });
    }
    void addSu(int cell, double value) const
    {
        apply([=](auto& e) { e.addSu(cell, value); });
    }
    void setSources(int cell, double diagonal, double source) const
    {
        apply([=](auto& e) { e.setSources(cell, diagonal, source); });
    }
    void addSources(int cell, double diagonal, double source) const
    {
        apply([=](auto& e) { e.addSources(cell, diagonal, source); });
    }
    void setSourcesOnCells(std::span<const int> cells, double diagonal, double source) const
    {
        apply([=](auto& e) { e.setSourcesOnCells(cells, diagonal, source); });
    }
    void setFixedValue(int cell, double coefficient, double value) const
    {
        apply([=](auto& e) { e.setFixedValue(cell, coefficient, value); });
    }
    void addFixedValue(int cell, double coefficient, double value) const
    {
        apply([=](auto& e) { e.addFixedValue(cell, coefficient, value); });
    }
    void addLinearisedSource(int cell, double scale, double slope, double constant) const
    {
        apply([=](auto& e) { e.addLinearisedSource(cell, scale, slope, constant); });
    }
    void fixRow(int cell) const
    {
        apply([=](auto& e) { e.fixRow(cell); });
    }

    void setFaceCoefficient(int face, double value) const
    {
        apply([=](auto& e) { e.setFaceCoefficient(face, value); });
    }
    void setLowCoefficient(int face, double value) const
    {
        apply([=](auto& e) { e.setLowCoefficient(face, value); });
    }
    void setHighCoefficient(int face, double value) const
    {
        apply([=](auto& e) { e.setHighCoefficient(face, value); });
    }
    void addLowCoefficient(int face, double value) const
    {
        apply([=](auto& e) { e.addLowCoefficient(face, value); });
    }
    void addHighCoefficient(int face, double value) const
    {
        apply([=](auto& e) { e.addHighCoefficient(face, value); });
    }
    void addDiffusion(int face, int low, int high, double conductance) const
    {
        apply([=](auto& e) { e.addDiffusion(face, low, high, conductance); });
    }
    void addDiffusionWithFlux(int face, int low, int high, double conductance, double flux) const
    {
        apply([=](auto& e) { e.addDiffusionWithFlux(face, low, high, conductance, flux); });
    }

private:
    template <class Operation>
    void apply(Operation operation) const
    {
        static_cast<const Store&>(*this).visit(operation);
    }

    template <class Query>
    double read(Query query) const
    {
        return static_cast<const Store&>(*this).visit([&](auto& e) -> double { return query(e); });
    }
};

/// The equation being assembled, whichever store and precision hold it.
class EquationRef : public EquationAccess<EquationRef> {
public:
    EquationRef() = default;
    EquationRef(const Equations<float>& equations) : equations_(equations) {}
    EquationRef(const Equations<double>& equations) : equations_(equations) {}

    /// Calls `rule` with the Equations<float> or Equations<double>, and returns its result.
    template <class Rule>
    decltype(auto) visit(Rule&& rule) const
    {
        if (const auto* single = std::get_if<Equations<float>>(&equations_))
            return rule(*single);
        return rule(*std::get_if<Equations<double>>(&equations_));
    }

private:
    std::variant<Equations<float>, Equations<double>> equations_;
};

} // namespace Ventrix
