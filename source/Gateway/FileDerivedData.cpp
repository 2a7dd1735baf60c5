#include "Gateway/FileDerivedData.h"

#include <algorithm>
#include <locale>
#include <sstream>

namespace Gateway {

using namespace ExpressionBuilder;

namespace {

ElementConstant<std::string>* textConstant(std::string text)
{
    return new ElementConstant<std::string>(std::move(text));
}

/// "1,5" is 1.5; "1,234.5" is 1234.5. A comma is a decimal comma unless a point follows it: then the commas group
/// thousands and are dropped, since turning the first into a point would read "1,234.5" as 1.234.
std::string withDecimalPoint(std::string text)
{
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos)
        return text;
    if (text.find('.', comma) != std::string::npos)
        text.erase(std::remove(text.begin(), text.end(), ','), text.end());
    else
        text[comma] = '.';
    return text;
}

template <class Number>
bool readNumber(const std::string& text, Number& out)
{
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    Number value{};
    if (!(stream >> value))
        return false;
    out = value;
    return true;
}

} // namespace

void FileDerivedData::setData(const Rows& rows)
{
    fileRows_.clear();
    rowCount_ = rows.size();
    fileColumnCount_ = 0;
    emptyCell_ = ElementPtr(textConstant(std::string()));
    fileRows_.reserve(rows.size());
    for (const auto& row : rows) {
        fileColumnCount_ = std::max<std::uint64_t>(fileColumnCount_, row.size());
        std::vector<ElementPtr>& cells = fileRows_.emplace_back();
        cells.reserve(row.size());
        for (const std::string& text : row)
            cells.emplace_back(textConstant(text));
    }
}

void FileDerivedData::setDerivedData(std::vector<DerivedDataDefinition>& definitions)
{
    derivedColumns_.clear();
    for (auto& definition : definitions)
        derivedColumns_.push_back({ElementPtr(textConstant(definition.name)), std::move(definition.element)});
}

void FileDerivedData::clear()
{
    derivedColumns_.clear();
    fileRows_.clear();
    rowCount_ = 0;
    fileColumnCount_ = 0;
}

const ElementAbstract* FileDerivedData::derivedElement(const DerivedColumn& column, std::uint64_t row) const
{
    return row == 0 ? column.header.get() : column.definition.get();
}

const ElementAbstract* FileDerivedData::getElementAt(std::uint64_t row, std::uint64_t column) const
{
    if (row >= rowCount_)
        return nullptr;
    if (column < fileColumnCount_) {
        const std::vector<ElementPtr>& cells = fileRows_[row];
        return column < cells.size() ? cells[column].get() : emptyCell_.get();
    }
    column -= fileColumnCount_;
    return column < derivedColumns_.size() ? derivedElement(derivedColumns_[column], row) : nullptr;
}

bool FileDerivedData::hasName(const ElementPtr& header, const std::string& name)
{
    const auto* text = static_cast<const Element<std::string>*>(header.get());
    return text->get(EmptyVariableCollection::instance()) == name;
}

const ElementAbstract* FileDerivedData::findElement(const std::string& name, std::uint64_t row) const
{
    if (row >= rowCount_)
        return nullptr;
    for (std::uint64_t column = 0; column < fileColumnCount_; ++column)
        if (hasName(column < fileRows_[0].size() ? fileRows_[0][column] : emptyCell_, name))
            return getElementAt(row, column);
    for (const auto& column : derivedColumns_)
        if (hasName(column.header, name))
            return derivedElement(column, row);
    return nullptr;
}

std::string FileDerivedData::getValue(std::uint64_t row, std::uint64_t column) const
{
    const ElementAbstract* element = getElementAt(row, column);
    // Only a text element gives a text: a definition of another type (a number, a condition) reads as empty here, as
    // a failed one does, where taking it for a text would read its value as something it is not.
    if (!element || element->getReturnType() != ReturnType::String)
        return {};
    const DerivedDataVariableCollection variables(*this, row);
    try {
        element->validate(variables);
        return static_cast<const Element<std::string>*>(element)->get(variables);
    } catch (...) {
        return {};
    }
}

bool FileDerivedData::getDouble(std::uint64_t row, std::uint64_t column, double& out) const
{
    if (row >= rowCount_ || column >= fileColumnCount_ + derivedColumns_.size())
        return false;
    return readNumber(withDecimalPoint(getValue(row, column)), out);
}

bool FileDerivedData::getInteger(std::uint64_t row, std::uint64_t column, long long& out) const
{
    if (row >= rowCount_ || column >= fileColumnCount_ + derivedColumns_.size())
        return false;
    return readNumber(getValue(row, column), out);
}

bool FileDerivedData::validateElement(std::uint64_t row, std::uint64_t column, std::string& error) const
{
    const ElementAbstract* element = getElementAt(row, column);
    const std::string name = getValue(0, column);
    if (!element) {
        error += "Invalid Definition in " + name;
        return false;
    }
    try {
        element->validate(DerivedDataVariableCollection(*this, row));
        return true;
    } catch (const CircularDependency& circle) {
        error += "Circular Dependency in " + name + " for header " + circle.name;
    } catch (const MissingVariable& missing) {
        error += "Missing Header in " + name + " for header " + missing.name;
    } catch (const TooManyLookUps&) {
        error += name + " takes more than " + std::to_string(DerivedDataVariableCollection::largestLookUps) +
                 " look-ups of its columns for one value: its columns refer to one another too often";
    } catch (const std::exception& failure) {
        error += failure.what();
    } catch (...) {
        error += "Unhandled Exception";
    }
    return false;
}

bool FileDerivedData::validateDerivedColumns(std::string& error) const
{
    for (std::size_t d = 0; d < derivedColumns_.size(); ++d)
        if (!validateElement(1, fileColumnCount_ + d, error))
            return false;
    return true;
}

} // namespace Gateway
