#pragma once

#include "Foundation/Factories/Factory.h"
#include "Ventrix/Exchange/Model/Attribute.h"

#include <map>

namespace SolverExchange::Model {

class AccessException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The entries of a chronological value, whatever their type. A missing entry from 1 to 4 starts as the one below it.
class Chronology {
public:
    virtual void copyEntry(int from, int to) = 0;
    virtual bool entriesDiffer(int a, int b) = 0;

protected:
    ~Chronology() = default;
};

namespace Data {

template <class T>
class ValueAbstract {
public:
    virtual ~ValueAbstract() = default;
    /// At every index.
    virtual void assign(const T& value) = 0;
    virtual bool hasValue(int index) const = 0;
    virtual void setValue(const T& value, int index) = 0;
    virtual const T& valueAt(int index) const = 0;
    virtual Chronology* chronology() { return nullptr; }
    virtual void describe(ExchangeRecord& r) = 0;
};

/// One value for all indexes.
template <class T>
class SimpleValue final : public ValueAbstract<T>, public Described<SimpleValue<T>> {
public:
    static std::string getID() { return "Simple"; }
    void assign(const T& value) override { value_ = value; }
    bool hasValue(int /*index*/) const override { return true; }
    void setValue(const T& value, int /*index*/) override { value_ = value; }
    const T& valueAt(int /*index*/) const override { return value_; }
    void describe(ExchangeRecord& r) override { r.value("Value", value_); }
    bool operator==(const SimpleValue& other) const { return value_ == other.value_; }

private:
    T value_{};
};

/// A value that is set at an index stays in force for the later ones, up to the next entry.
template <class T>
class ChronologicalValue final : public ValueAbstract<T>, public Chronology, public Described<ChronologicalValue<T>> {
public:
    static std::string getID() { return "Chronological"; }
    void assign(const T& value) override;
    bool hasValue(int index) const override { return entries_.contains(index); }
    void setValue(const T& value, int index) override { entries_[index] = value; }
    const T& valueAt(int index) const override;
    T& entryAt(int index);

    Chronology* chronology() override { return this; }
    void copyEntry(int from, int to) override { entryAt(to) = entryAt(from); }
    bool entriesDiffer(int a, int b) override { return entryAt(a) != entryAt(b); }
    void describe(ExchangeRecord& r) override;
    bool operator==(const ChronologicalValue& other) const { return entries_ == other.entries_; }

private:
    std::map<int, T> entries_;
};

template <class T>
using Values = Factories::Family<ValueAbstract<T>, SimpleValue<T>, ChronologicalValue<T>>;

} // namespace Data

template <class T>
inline constexpr int valueTypeId = std::is_same_v<T, int>     ? AttributeTypeId::Int
                                   : std::is_same_v<T, bool>  ? AttributeTypeId::Bool
                                   : std::is_same_v<T, float> ? AttributeTypeId::Float
                                                              : AttributeTypeId::String;

/// An int, a bool, a std::string or a float with its unit. It can be set and read as any of the four.
template <class T>
class ValueAttribute final : public AttributeEx<ValueAttribute<T>, valueTypeId<T>> {
public:
    /// With a chronological value that has no entries.
    ValueAttribute();

    typename Data::Values<T>::Storage valueHolder; ///< empty: it has no value, and setting one does nothing

    void setInt(int value, const std::string& unit, int index, bool checkAccess) override;
    void setBool(bool value, const std::string& unit, int index, bool checkAccess) override;
    void setFloat(float value, const std::string& unit, int index, bool checkAccess) override;
    void setString(const std::string& value, const std::string& unit, int index, bool checkAccess) override;
    bool hasValue(int index, bool) const override { return valueHolder && valueHolder->product().hasValue(index); }
    int getInt(int index, bool checkAccess) const override;
    bool getBool(int index, bool checkAccess) const override;
    float getFloat(int index, bool checkAccess) const override;
    std::string getString(int index, bool checkAccess) const override;
    std::string getUnit() const override { return unit_; }
    void setUnit(const std::string& unit) override { unit_ = unit; }

    Chronology* chronology() override { return valueHolder ? valueHolder->product().chronology() : nullptr; }
    bool equals(const Attribute& other) const override;
    void describe(ExchangeRecord& r) override;

private:
    const T& fetchValue(int index, bool checkAccess) const;
    void storeValue(const T& value, const std::string& unit, int index, bool checkAccess);

    std::string unit_;
};

extern template class ValueAttribute<int>;
extern template class ValueAttribute<bool>;
extern template class ValueAttribute<std::string>;
extern template class ValueAttribute<float>;

} // namespace SolverExchange::Model
