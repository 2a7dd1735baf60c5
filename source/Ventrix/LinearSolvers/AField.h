#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <span>
#include <vector>

namespace Ventrix {

/// Extremes and mean of a field. Ties keep the first index; with nothing to count the defaults stay.
struct FieldStatistics {
    float min = 1e20f;
    float max = -1e20f;
    float mean = 0;
    int minIndex = -1;
    int maxIndex = -1;
};

template <class T>
class TField;

/// One value per cell, in a precision chosen at run time. Values cross this interface as double; a loop over many
/// cells goes through visit().
class AField {
public:
    virtual ~AField() = default;
    static std::unique_ptr<AField> create(bool isDouble);

    virtual bool isDouble() const = 0;
    virtual std::size_t size() const = 0;
    bool isEmpty() const { return size() == 0; }

    virtual double get(std::size_t index) const = 0;
    virtual void set(std::size_t index, double value) = 0;
    /// Entry i less entry j, formed in the field's precision.
    virtual double difference(int i, int j) const = 0;

    virtual void assign(const AField& other) = 0;
    virtual void assign(std::size_t count, double value) = 0;
    void fill(double value) { assign(size(), value); }
    void clear() { assign(0, 0.0); }
    virtual void addAt(std::span<const int> indices, double increment) = 0;

    /// Calls `visitor` with the values as a span of float or of double, and returns its result.
    template <class Visitor>
    decltype(auto) visit(Visitor&& visitor);
    template <class Visitor>
    decltype(auto) visit(Visitor&& visitor) const;

    FieldStatistics statistics() const;
    /// Over the entries for which isExcluded(index) is false.
    template <class Predicate>
    FieldStatistics statisticsExcluding(Predicate isExcluded) const;

    /// Count, precision flag, values. Returns the number of bytes.
    virtual std::size_t writeBinary(std::ostream& out) const = 0;
    /// Takes either precision. A count of 0 leaves the field as it is; a cut record throws and does the same.
    virtual void readBinary(std::istream& in) = 0;
};

template <class T>
class TField final : public AField {
public:
    std::vector<T> data;

    bool isDouble() const override { return sizeof(T) == sizeof(double); }
    std::size_t size() const override { return data.size(); }
    double get(std::size_t index) const override { return data[index]; }
    void set(std::size_t index, double value) override { data[index] = static_cast<T>(value); }
    double difference(int i, int j) const override { return data[i] - data[j]; }
    void assign(const AField& other) override;
    void assign(std::size_t count, double value) override { data.assign(count, static_cast<T>(value)); }
    void addAt(std::span<const int> indices, double increment) override;
    std::size_t writeBinary(std::ostream& out) const override;
    void readBinary(std::istream& in) override;

    /// Entry by entry, over this field's length.
    void add(const TField& a, const TField& b);
    void multiply(const TField& a, const TField& b);
};

extern template class TField<float>;
extern template class TField<double>;

template <class Visitor>
decltype(auto) AField::visit(Visitor&& visitor)
{
    if (isDouble())
        return visitor(std::span<double>(static_cast<TField<double>*>(this)->data));
    return visitor(std::span<float>(static_cast<TField<float>*>(this)->data));
}

template <class Visitor>
decltype(auto) AField::visit(Visitor&& visitor) const
{
    if (isDouble())
        return visitor(std::span<const double>(static_cast<const TField<double>*>(this)->data));
    return visitor(std::span<const float>(static_cast<const TField<float>*>(this)->data));
}

/// Over the entries for which isExcluded(index) is false.
template <class T, class Predicate>
FieldStatistics fieldStatistics(std::span<T> values, Predicate isExcluded)
{
    FieldStatistics result;
    // The sum is held in double: in float it stops growing once it is 2^24 times an entry, and the mean of a large
    // field would come out far too low.
    double sum = 0;
    int count = 0;
    for (int i = 0; i < static_cast<int>(values.size()); ++i) {
        if (isExcluded(i))
            continue;
        const auto value = static_cast<float>(values[i]);
        sum += values[i];
        ++count;
        if (value > result.max) {
            result.max = value;
            result.maxIndex = i;
        }
        if (value < result.min) {
            result.min = value;
            result.minIndex = i;
        }
    }
    if (count > 0)
        result.mean = static_cast<float>(sum / count);
    return result;
}

template <class Predicate>
FieldStatistics AField::statisticsExcluding(Predicate isExcluded) const
{
    return visit([&](auto values) { return fieldStatistics(values, isExcluded); });
}

} // namespace Ventrix
