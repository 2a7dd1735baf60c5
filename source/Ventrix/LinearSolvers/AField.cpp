#include "Ventrix/LinearSolvers/AField.h"

#include "Foundation/Streams/BinaryIO.h"

#include <stdexcept>

namespace Ventrix {
namespace {

[[noreturn]] void throwCutRecord()
{
    throw std::runtime_error("Error reading field values!\n");
}

template <class Stored, class T>
void readAs(std::istream& in, int count, std::vector<T>& data)
{
    std::vector<Stored> stored;
    if (!CustomStreams::readBinaryArray(in, stored, count))
        throwCutRecord();
    data.assign(stored.begin(), stored.end());
}

} // namespace

std::unique_ptr<AField> AField::create(bool isDouble)
{
    if (isDouble)
        return std::make_unique<TField<double>>();
    return std::make_unique<TField<float>>();
}

FieldStatistics AField::statistics() const
{
    return statisticsExcluding([](int) { return false; });
}

template <class T>
void TField<T>::assign(const AField& other)
{
    if (&other != this)
        other.visit([&](auto values) { data.assign(values.begin(), values.end()); });
}

template <class T>
void TField<T>::addAt(std::span<const int> indices, double increment)
{
    for (const int index : indices)
        data[index] += static_cast<T>(increment);
}

template <class T>
void TField<T>::add(const TField& a, const TField& b)
{
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = a.data[i] + b.data[i];
}

template <class T>
void TField<T>::multiply(const TField& a, const TField& b)
{
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = a.data[i] * b.data[i];
}

template <class T>
std::size_t TField<T>::writeBinary(std::ostream& out) const
{
    CustomStreams::writeBinary(out, static_cast<int>(data.size()));
    CustomStreams::writeBinary(out, int{isDouble()});
    CustomStreams::writeBinaryArray(out, data);
    return 2 * sizeof(int) + data.size() * sizeof(T);
}

// A record cut short throws, and leaves the field as it was, where reading on would leave it the values of a part of
// the record and the old ones after them: a field file cut by a full disk would start a run from a mixture.
template <class T>
void TField<T>::readBinary(std::istream& in)
{
    int count = 0, storedAsDouble = 0;
    if (!CustomStreams::readBinary(in, count))
        throwCutRecord();
    if (count <= 0)
        return;
    if (!CustomStreams::readBinary(in, storedAsDouble))
        throwCutRecord();
    if (storedAsDouble)
        readAs<double>(in, count, data);
    else
        readAs<float>(in, count, data);
}

template class TField<float>;
template class TField<double>;

} // namespace Ventrix
