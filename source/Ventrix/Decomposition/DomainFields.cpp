#include "Ventrix/Decomposition/DomainFields.h"

#include "Ventrix/LinearSolvers/AField.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <ranges>

namespace Ventrix {
namespace {

/// Everything that a variable stores for each cell.
struct CellArrays {
    std::vector<float> values, errors, otherValues, typedSingles;
    std::vector<double> typedDoubles;

    void swapWith(Variable& variable)
    {
        values.swap(variable.values);
        errors.swap(variable.errorField);
        if (auto* component = dynamic_cast<VelocityComponent*>(&variable))
            otherValues.swap(component->otherValues);
        if (auto* field = dynamic_cast<TField<float>*>(variable.typedField.get()))
            typedSingles.swap(field->data);
        if (auto* field = dynamic_cast<TField<double>*>(variable.typedField.get()))
            typedDoubles.swap(field->data);
    }

    /// Calls `visit(array, the other's array)`.
    template <class Visit>
    void forEach(const CellArrays& other, Visit visit)
    {
        for (const auto array :
             {&CellArrays::values, &CellArrays::errors, &CellArrays::otherValues, &CellArrays::typedSingles})
            visit(this->*array, other.*array);
        visit(typedDoubles, other.typedDoubles);
    }
};

/// Leaves the variable without fields, so that the next read fills it.
CellArrays takeArrays(Variable& variable)
{
    CellArrays arrays;
    arrays.swapWith(variable);
    variable.errorFieldLoaded = false;
    return arrays;
}

/// Holds the model's arrays of some variables aside, and gives them back at the end of its scope.
class ModelArrays {
public:
    explicit ModelArrays(std::span<Variable* const> variables) : variables_(variables)
    {
        for (Variable* variable : variables)
            arrays.push_back(takeArrays(*variable));
    }
    ~ModelArrays()
    {
        for (std::size_t i = 0; i < arrays.size(); ++i)
            arrays[i].swapWith(*variables_[i]);
    }
    ModelArrays(const ModelArrays&) = delete;
    ModelArrays& operator=(const ModelArrays&) = delete;

    std::vector<CellArrays> arrays;

private:
    std::span<Variable* const> variables_;
};

} // namespace

void writeDomainFields(const Domain& domain, std::span<Variable* const> variables, const std::function<void()>& write)
{
    const ModelArrays model(variables);
    for (std::size_t i = 0; i < variables.size(); ++i) {
        CellArrays own;
        own.forEach(model.arrays[i], [&](auto& part, const auto& whole) { part = domain.cutCellValues(whole); });
        own.swapWith(*variables[i]);
    }
    write();
}

void mergeDomainFields(std::span<const Domain> domains, std::span<Variable* const> variables, int modelCellCount,
                       const std::function<void(const Domain&)>& read)
{
    ModelArrays model(variables);
    std::ranges::fill(model.arrays, CellArrays());
    for (const Domain& domain : domains | std::views::reverse) {
        read(domain);
        const bool first = &domain == &domains.back();
        for (std::size_t i = 0; i < variables.size(); ++i) {
            CellArrays own = takeArrays(*variables[i]);
            CellArrays& whole = model.arrays[i];
            // The error fields of a domain that could not be read leave the model without them, rather than with
            // some cells' errors made up.
            if (!first && own.errors.empty() != whole.errors.empty()) {
                own.errors.clear();
                whole.errors.clear();
            }
            whole.forEach(own, [&](auto& array, const auto& part) {
                if (first)
                    array.assign(part.empty() ? 0 : modelCellCount, 0);
                if (!array.empty() || !part.empty())
                    domain.mergeCellValues(part, array);
            });
        }
    }
}

} // namespace Ventrix
