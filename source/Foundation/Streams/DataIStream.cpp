#include "Foundation/Streams/DataIStream.h"

#include "Foundation/Streams/CheckedCount.h"

#include <algorithm>

namespace Utilities {

bool DataIStream::take(std::span<char> bytes)
{
    if (!bytes.empty())
        source_.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return good();
}

int DataIStream::peek()
{
    if (!good())
        return EOF;
    const int next = source_.peek();
    source_.clear(source_.rdstate() & ~std::ios::eofbit); // to look at the end is not to run into it
    return next;
}

bool DataIStream::takeIf(char c)
{
    return peek() == c && take({&c, 1});
}

bool DataIStream::failAtEnd()
{
    if (good())
        source_.setstate(std::ios::failbit | std::ios::eofbit);
    return false;
}

bool DataIStream::canHold(std::uint64_t count)
{
    return CustomStreams::canHold(source_, count) || failAtEnd();
}

bool DataIStream::readQuoted(std::string& text)
{
    for (char c = 0; readRaw({&c, 1}) && c != '"' && (c != '\\' || readRaw({&c, 1}));)
        text += c;
    return good();
}

bool DataIStream::readString(std::string& text)
{
    text.clear();
    if (stringFormat == StringFormat::Quoted) {
        char opening = 0;
        // The empty item at the end takes the separator of the text kind.
        return readRaw({&opening, 1}) && require(opening == '"') && readQuoted(text) && read(&opening, 0);
    }

    std::uint64_t length = 0;
    if (!read(length) || !canHold(length))
        return false;
    text.resize(length);
    return length == 0 || read(text.data(), length);
}

bool DataIStream::pushPosition()
{
    positions_.push_back({source_.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in), pending_});
    return positions_.back().offset != std::streampos(-1);
}

bool DataIStream::restorePosition()
{
    if (source_.bad())
        return false;
    source_.clear();
    if (hasPositions()) {
        source_.seekg(positions_.back().offset);
        pending_ = positions_.back().pending;
        positions_.pop_back();
    }
    return good();
}

bool DataIStream::restoreAllPositions()
{
    while (hasPositions())
        if (!restorePosition())
            return false;
    return true;
}

void DataIStream::dropPosition()
{
    if (hasPositions())
        positions_.pop_back();
}

template <class StoredAs, class T>
bool BinaryDataIStream::readConverted(std::span<T> values)
{
    std::vector<StoredAs> stored(values.size());
    if (!read(stored.data(), stored.size()))
        return false;
    std::ranges::copy(stored, values.begin());
    return true;
}

bool BinaryDataIStream::readElements(const Elements& elements)
{
    if (const auto* values = std::get_if<std::span<long double>>(&elements))
        return readConverted<double>(*values);
    if (const auto* values = std::get_if<std::span<bool>>(&elements)) // not every byte is a valid bool
        return readConverted<unsigned char>(*values);

    const auto [bytes, width] = std::visit(
        []<class T>(std::span<T> values) {
            return std::pair(std::span(reinterpret_cast<char*>(values.data()), values.size_bytes()), sizeof(T));
        },
        elements);
    if (!readRaw(bytes))
        return false;
    if (order_ != ByteOrder::LittleEndian)
        for (std::size_t start = 0; start < bytes.size(); start += width)
            std::ranges::reverse(bytes.subspan(start, width));
    return true;
}

bool BinaryHexDataIStream::readRaw(std::span<char> bytes)
{
    std::string text(2 * bytes.size(), '\0');
    if (!take(text))
        return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t high = Detail::hexDigits.find(text[2 * i]);
        const std::size_t low = Detail::hexDigits.find(text[2 * i + 1]);
        if (!require(high != text.npos && low != text.npos))
            return false;
        bytes[i] = static_cast<char>(high << 4 | low);
    }
    return true;
}

bool BinaryBase64DataIStream::readRaw(std::span<char> bytes)
{
    if (bytes.empty())
        return good();
    std::string text((8 * bytes.size() - static_cast<std::size_t>(pending_.count) + 5) / 6, '\0');
    if (!take(text))
        return false;

    auto byte = bytes.begin();
    for (const char c : text) {
        const std::size_t digit = Detail::base64Digits.find(c);
        if (!require(digit != text.npos))
            return false;
        pending_ = {pending_.bits << 6 | static_cast<unsigned>(digit), pending_.count + 6};
        if (pending_.count >= 8) {
            pending_.count -= 8;
            *byte++ = static_cast<char>(pending_.bits >> pending_.count);
        }
    }
    // Each padding character stands for two of the bits left over.
    while (pending_.count > 0 && takeIf('='))
        pending_.count -= 2;
    return good();
}

DataIStreamContainer makeDataIStream(DataStreamKind kind, std::istream& source, ByteOrder order)
{
    switch (kind) {
    case DataStreamKind::Text: return std::make_unique<TextDataIStream>(source);
    case DataStreamKind::Binary: return std::make_unique<BinaryDataIStream>(source, order);
    case DataStreamKind::BinaryHex: return std::make_unique<BinaryHexDataIStream>(source, order);
    case DataStreamKind::BinaryBase64: return std::make_unique<BinaryBase64DataIStream>(source, order);
    case DataStreamKind::None: break;
    }
    return nullptr;
}

DataIStreamContainer makeDataIStreamFromKindLine(std::istream& source)
{
    std::string line;
    std::getline(source, line);
    return makeDataIStream(kindOfWord(line), source);
}

} // namespace Utilities
