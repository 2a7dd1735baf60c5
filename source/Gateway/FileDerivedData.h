#pragma once

#include "Gateway/DerivedData.h"

#include <vector>

namespace Gateway {

/// The input of one derived column: its name and its tree, which may be null.
struct DerivedDataDefinition {
    std::string name;
    std::unique_ptr<ExpressionBuilder::ElementAbstract> element;
};

/// The table that a file source reads, row 0 holding the headers, extended by derived columns. Columns are numbered
/// file columns first, then derived ones. Every cell is an element; a derived column's tree is evaluated anew for
/// each read of each row, and nothing is cached. Reads never throw. Used by one thread at a time.
class FileDerivedData final : public DerivedDataGeneratorInterface {
public:
    using Rows = std::vector<std::vector<std::string>>;

    FileDerivedData() = default;
    explicit FileDerivedData(const Rows& rows) { setData(rows); }

    /// Replaces the file columns; short rows read as padded with empty texts. The derived columns stay.
    void setData(const Rows& rows);
    /// Replaces the derived columns, taking each definition's element.
    void setDerivedData(std::vector<DerivedDataDefinition>& definitions);

    /// "" for a cell out of range, a null or invalid definition, or a failed evaluation.
    std::string getValue(std::uint64_t row, std::uint64_t column) const;
    /// When the text starts with a number. A comma is a decimal comma, unless a "." follows it: then commas group
    /// thousands and are dropped.
    bool getDouble(std::uint64_t row, std::uint64_t column, double& out) const;
    bool getInteger(std::uint64_t row, std::uint64_t column, long long& out) const;

    /// Appends a message to `error` and returns false when the cell cannot be evaluated for that row.
    bool validateElement(std::uint64_t row, std::uint64_t column, std::string& error) const;
    /// Checks each derived column against the first data row, stopping at the first failure.
    bool validateDerivedColumns(std::string& error) const;

    const ExpressionBuilder::ElementAbstract* getElementAt(std::uint64_t row, std::uint64_t column) const override;
    /// The file column with that header, leftmost first, else the derived column of that name.
    const ExpressionBuilder::ElementAbstract* findElement(const std::string& name, std::uint64_t row) const override;

    std::uint64_t getRowCount() const { return rowCount_; }
    std::uint64_t getFileColumnCount() const { return fileColumnCount_; }
    std::uint64_t getDerivedColumnCount() const { return derivedColumns_.size(); }

    void clear();

private:
    using ElementPtr = std::unique_ptr<ExpressionBuilder::ElementAbstract>;
    struct DerivedColumn {
        ElementPtr header;
        ElementPtr definition;
    };

    static bool hasName(const ElementPtr& header, const std::string& name);
    const ExpressionBuilder::ElementAbstract* derivedElement(const DerivedColumn& column, std::uint64_t row) const;

    std::uint64_t rowCount_ = 0;
    std::uint64_t fileColumnCount_ = 0;
    /// The cells of each row as the file gives them, row by row. A short row is not padded: every cell beyond its end
    /// is the one empty text, so that a file of a wide header and many short rows, small as it is, takes no memory as
    /// its rows times its columns.
    std::vector<std::vector<ElementPtr>> fileRows_;
    ElementPtr emptyCell_;
    std::vector<DerivedColumn> derivedColumns_;
};

} // namespace Gateway
