#include "Foundation/Streams/DataOStream.h"

#include <fmt/core.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Utilities {

namespace {

static_assert(std::endian::native == std::endian::little);

std::string inQuotes(std::string_view text)
{
    std::string result = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"')
            result += '\\';
        result += c;
    }
    return result + '"';
}

template <class T>
std::string textOf(T value)
{
    if constexpr (std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>)
        return fmt::format("{:0{}X}", static_cast<std::uint32_t>(value), 2 * sizeof(T));
    else if constexpr (std::is_floating_point_v<T>) // a NaN with a sign would not read back
        return std::isnan(value) ? "nan" : fmt::format("{:.{}e}", static_cast<double>(value), sizeof(T) == 4 ? 9 : 17);
    else
        return std::to_string(value);
}

} // namespace

bool DataOStream::put(std::string_view bytes)
{
    target_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return good();
}

bool DataOStream::writeString(std::string_view text)
{
    if (stringFormat == StringFormat::Quoted) {
        const std::string item = inQuotes(text);
        return write(item.data(), item.size());
    }
    return write<std::uint64_t>(text.size()) && (text.empty() || write(text.data(), text.size()));
}

bool TextDataOStream::writeRaw(std::string_view bytes)
{
    if (pendingSeparator_ || atLineStart_)
        put(std::string(pendingSeparator_ ? 1 : indentation_, Detail::itemSeparator));
    pendingSeparator_ = atLineStart_ = false;
    return put(bytes);
}

bool TextDataOStream::writeItem(std::string_view text)
{
    writeRaw(text);
    pendingSeparator_ = layout_ == TextLayout::Lines;
    return pendingSeparator_ ? good() : put({&Detail::itemSeparator, 1});
}

bool TextDataOStream::writeToken(std::string_view token)
{
    const bool needsQuotes = token.find_first_of(layout_ == TextLayout::Lines ? "\" \r\n" : "\" ") != token.npos;
    return needsQuotes ? writeItem(inQuotes(token)) : writeItem(token);
}

bool TextDataOStream::endLine()
{
    if (!pendingSeparator_)
        return good();
    pendingSeparator_ = false;
    atLineStart_ = true;
    return put("\n");
}

bool TextDataOStream::writeElements(const Elements& elements)
{
    const auto writeAll = [this]<class T>(std::span<const T> values) {
        if constexpr (std::is_same_v<T, char>)
            return writeItem({values.data(), values.size()});
        else
            return std::ranges::all_of(values, [this](T value) { return writeItem(textOf(value)); }) && good();
    };
    return std::visit(writeAll, elements);
}

bool BinaryDataOStream::writeElements(const Elements& elements)
{
    if (const auto* wide = std::get_if<std::span<const long double>>(&elements)) {
        const std::vector<double> narrowed(wide->begin(), wide->end());
        return write(narrowed.data(), narrowed.size());
    }

    const auto [bytes, width] = std::visit(
        []<class T>(std::span<const T> values) {
            return std::pair(std::string_view(reinterpret_cast<const char*>(values.data()), values.size_bytes()),
                             sizeof(T));
        },
        elements);
    if (order_ == ByteOrder::LittleEndian)
        return writeRaw(bytes);

    std::string swapped(bytes);
    for (char* element = swapped.data(); element != swapped.data() + swapped.size(); element += width)
        std::reverse(element, element + width);
    return writeRaw(swapped);
}

bool BinaryHexDataOStream::writeRaw(std::string_view bytes)
{
    std::string text;
    text.reserve(2 * bytes.size());
    for (const unsigned char byte : bytes) {
        text += Detail::hexDigits[byte >> 4];
        text += Detail::hexDigits[byte & 0xF];
    }
    return put(text);
}

bool BinaryBase64DataOStream::writeRaw(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size() * 4 / 3 + 2);
    for (const unsigned char byte : bytes) {
        bits_ = bits_ << 8 | byte;
        for (bitCount_ += 8; bitCount_ >= 6; bitCount_ -= 6)
            text += Detail::base64Digits[bits_ >> (bitCount_ - 6) & 0x3F];
    }
    return put(text);
}

BinaryBase64DataOStream::~BinaryBase64DataOStream()
{
    if (bitCount_ > 0)
        put(Detail::base64Digits[bits_ << (6 - bitCount_) & 0x3F] + std::string(bitCount_ == 2 ? "==" : "="));
}

DataOStreamContainer makeDataOStream(DataStreamKind kind, std::ostream& target, ByteOrder order)
{
    switch (kind) {
    case DataStreamKind::Text: return std::make_unique<TextDataOStream>(target);
    case DataStreamKind::Binary: return std::make_unique<BinaryDataOStream>(target, order);
    case DataStreamKind::BinaryHex: return std::make_unique<BinaryHexDataOStream>(target, order);
    case DataStreamKind::BinaryBase64: return std::make_unique<BinaryBase64DataOStream>(target, order);
    case DataStreamKind::None: break;
    }
    // None, or a code that no stream kind has: the caller that named it is refused, and told which it named.
    throw std::logic_error(kind == DataStreamKind::None
                               ? std::string("No data stream kind was named")
                               : "Unknown data stream kind " + std::to_string(static_cast<int>(kind)));
}

DataOStreamContainer makeDataOStreamWithKindLine(DataStreamKind kind, std::ostream& target)
{
    if (kind == DataStreamKind::None)
        return nullptr;
    DataOStreamContainer stream = makeDataOStream(kind, target);
    target << kindWord(kind) << '\n';
    return stream;
}

std::string toBase64(std::string_view bytes)
{
    std::ostringstream text;
    BinaryBase64DataOStream(text).writeRaw(bytes);
    return std::move(text).str();
}

} // namespace Utilities
