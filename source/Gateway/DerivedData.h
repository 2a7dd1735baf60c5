#pragma once

#include "Gateway/ExpressionBuilder.h"

#include <cstdint>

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
class DerivedDataVariableCollection final : public ExpressionBuilder::VariableCollectionAbstract {
public:
    DerivedDataVariableCollection(const DerivedDataGeneratorInterface& generator, std::uint64_t row)
        : generator_(generator), row_(row)
    {
    }
    const ExpressionBuilder::ElementAbstract* getVariable(const std::string& name) const override
    {
        return generator_.findElement(name, row_);
    }
    std::unique_ptr<VariableCollectionAbstract> clone() const override
    {
        return std::make_unique<DerivedDataVariableCollection>(generator_, row_);
    }

private:
    const DerivedDataGeneratorInterface& generator_;
    std::uint64_t row_;
};

/// The tree of one item of `Derived_Columns_t`, of return type string. Null for a null definition, an unknown
/// operation, or a concatenate or map without its list. Throws `std::runtime_error` "Invalid options" for a
/// concatenate item that is neither a column nor a text, and `EntityModel::ModelError` for a missing option.
std::unique_ptr<ExpressionBuilder::ElementAbstract>
buildDerivedDataVariables(const EntityModel::CompositeAttribute* definition);

} // namespace Gateway
