#pragma once

#include "Gateway/ExpressionBuilder.h"

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace EntityModel {
class CompositeAttribute;
}

// Derived columns: a column of a table read from a file whose value in each row is computed from other columns of
// that row, by an extract, split, concatenate or map that the user defines in the data source's options.

namespace Gateway {

/// Where a derived column's tree finds the columns of the row that it is evaluated for.
class DerivedDataGeneratorInterface {
public:
    virtual const ExpressionBuilder::ElementAbstract* getElementAt(std::uint64_t row, std::uint64_t column) const = 0;
    /// The element that stands for the column `name` in that row, or null.
    virtual const ExpressionBuilder::ElementAbstract* findElement(const std::string& name, std::uint64_t row) const = 0;

protected:
    ~DerivedDataGeneratorInterface() = default;
};

/// The variables of one row: each name is a column of the table.
/// Thrown when one value takes more look-ups of columns than `DerivedDataVariableCollection::largestLookUps`.
class TooManyLookUps : public std::runtime_error {
public:
    TooManyLookUps() : std::runtime_error("Too many look-ups of columns for one value") {}
};

/// The columns of one row, by name, for the trees of its derived cells. Nothing is kept between look-ups, so a column
/// that refers twice to one that refers twice to another is evaluated as often as two to the power of the depth: the
/// look-ups of one value, its validation and its evaluation together, are counted, and one beyond the budget throws
/// `TooManyLookUps`, which keeps a small set of options from taking the gateway's thread and memory without end.
class DerivedDataVariableCollection final : public ExpressionBuilder::VariableCollectionAbstract {
public:
    static constexpr std::size_t largestLookUps = 10000;

    DerivedDataVariableCollection(const DerivedDataGeneratorInterface& generator, std::uint64_t row)
        : generator_(generator), row_(row), lookUps_(std::make_shared<std::size_t>(0))
    {
    }
    const ExpressionBuilder::ElementAbstract* getVariable(const std::string& name) const override
    {
        if (++*lookUps_ > largestLookUps)
            throw TooManyLookUps();
        return generator_.findElement(name, row_);
    }
    /// The copy counts with the original.
    std::unique_ptr<VariableCollectionAbstract> clone() const override
    {
        return std::unique_ptr<VariableCollectionAbstract>(new DerivedDataVariableCollection(*this));
    }

private:
    DerivedDataVariableCollection(const DerivedDataVariableCollection&) = default;

    const DerivedDataGeneratorInterface& generator_;
    std::uint64_t row_;
    std::shared_ptr<std::size_t> lookUps_;
};

/// The tree of one item of `Derived_Columns_t`, of return type string. Null for a null definition, an unknown
/// operation, or a concatenate or map without its list. Throws `std::runtime_error` "Invalid options" for a
/// concatenate item that is neither a column nor a text, and `EntityModel::ModelError` for a missing option.
std::unique_ptr<ExpressionBuilder::ElementAbstract>
buildDerivedDataVariables(const EntityModel::CompositeAttribute* definition);

} // namespace Gateway
