#pragma once

#include <cstdint>
#include <ios>
#include <span>
#include <string_view>
#include <variant>

namespace Utilities {

/// How a data stream encodes its values. The codes are stored in files.
enum class DataStreamKind : std::uint32_t { None = 0, Text = 1, Binary = 16, BinaryHex = 32, BinaryBase64 = 48 };

/// The codes are stored in files.
enum class ByteOrder : std::uint32_t { BigEndian = 1, LittleEndian = 2 };

enum class StringFormat { LengthPrefixed = 1, Quoted = 2 };

/// A text reader must use the layout of the writer.
enum class TextLayout {
    Flat, ///< every item is followed by one blank
    Lines ///< items are separated by one blank, and lines are ended and indented
};

/// The word that announces a kind on the first line of a file; empty for `None`.
std::string_view kindWord(DataStreamKind kind);
DataStreamKind kindOfWord(std::string_view word);

namespace Detail {

/// An array of any type that a data stream carries. `char` is text; the 8-bit integer types are numbers.
template <template <class> class Span>
using AnyElements =
    std::variant<Span<unsigned long long>, Span<long long>, Span<unsigned long>, Span<long>, Span<unsigned>, Span<int>,
                 Span<unsigned short>, Span<short>, Span<unsigned char>, Span<signed char>, Span<long double>,
                 Span<double>, Span<float>, Span<char32_t>, Span<char16_t>, Span<char>, Span<bool>>;

template <class T>
using ConstSpan = std::span<const T>;
template <class T>
using MutableSpan = std::span<T>;

inline constexpr char itemSeparator = ' ';
inline constexpr std::string_view hexDigits = "0123456789ABCDEF";
inline constexpr std::string_view base64Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace Detail

/// What typed readers and writers share. They borrow a standard stream, whose locale and format they neither use nor
/// change. A failure shows in the result and in `good`, and stays; nothing throws.
class DataStream {
public:
    virtual ~DataStream() = default;
    DataStream(const DataStream&) = delete;
    DataStream& operator=(const DataStream&) = delete;

    virtual DataStreamKind kind() const = 0;

    bool good() const { return !state_.fail(); }
    void setFailed() { state_.setstate(std::ios::failbit); }

    StringFormat stringFormat = StringFormat::LengthPrefixed;

protected:
    explicit DataStream(std::ios& state) : state_(state) {}

    /// Fails the stream unless `ok`, and says whether it is still good.
    bool require(bool ok)
    {
        if (!ok)
            setFailed();
        return good();
    }

private:
    std::ios& state_;
};

} // namespace Utilities
