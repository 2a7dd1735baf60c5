#pragma once

#include "Foundation/Streams/DataStream.h"

#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace Utilities {

/// Reads what the `DataOStream` of the same kind wrote. A read that fails because the input ran out leaves the
/// source's end-of-file flag set; one that fails on bad data does not.
class DataIStream : public DataStream {
public:
    template <class T>
    bool read(T* values, std::size_t count)
    {
        return readElements(std::span<T>(values, count));
    }

    template <class T>
    requires std::is_arithmetic_v<T>
    bool read(T& value) { return read(&value, 1); }

    bool readString(std::string& text);
    /// Only the text kind has keywords; the others leave `token` alone.
    virtual bool readToken(std::string&) { return good(); }
    virtual bool readRaw(std::span<char> bytes) { return take(bytes); }

    /// Whether `count` more items can follow; to be asked before a count from the input sizes anything.
    bool canHold(std::uint64_t count);
    /// The next character of the source, still encoded, or EOF. It is never refused, not even by the hexadecimal and
    /// Base64 kinds: nothing decoded depends on it, as a quoted string is read through `readRaw`.
    int peek();
    /// False while the last Base64 group lacks digits or padding.
    bool isAtGroupEnd() const { return pending_.count == 0; }

    std::int64_t tell() const { return source_.tellg(); }
    void seek(std::int64_t position) { source_.seekg(position); }

    // To try an optional record: push, read, then drop if it was there or restore if it was not.

    bool pushPosition();
    /// Also clears a failed read.
    bool restorePosition();
    bool restoreAllPositions();
    void dropPosition();
    void clearPositions() { positions_.clear(); }
    bool hasPositions() const { return !positions_.empty(); }

protected:
    using Elements = Detail::AnyElements<Detail::MutableSpan>;

    /// What a decoder has taken from the source but not yet handed out: the low `count` bits.
    struct PendingBits {
        unsigned bits = 0;
        int count = 0;
    };

    explicit DataIStream(std::istream& source) : DataStream(source), source_(source) {}

    virtual bool readElements(const Elements& elements) = 0;
    bool take(std::span<char> bytes);
    /// Takes the next character if it is `c`.
    bool takeIf(char c);
    /// Fails the stream for want of input.
    bool failAtEnd();
    /// The text up to and without the closing quote, the opening one having been taken.
    bool readQuoted(std::string& text);

    PendingBits pending_;

private:
    struct Position {
        std::streampos offset;
        PendingBits pending;
    };

    std::istream& source_;
    std::vector<Position> positions_;
};

/// A number must be followed by exactly one separator, or by the end of the input. Those of 8 bits, the signed one
/// of 16 and character codes are clamped to their range; any other that is out of range fails.
class TextDataIStream final : public DataIStream {
public:
    explicit TextDataIStream(std::istream& source, TextLayout layout = TextLayout::Flat)
        : DataIStream(source), layout_(layout)
    {
    }

    DataStreamKind kind() const override { return DataStreamKind::Text; }
    bool readToken(std::string& token) override;

private:
    bool readElements(const Elements& elements) override;
    template <class T>
    bool readNumber(T& value);
    std::string takeWord();
    bool readSeparator();

    TextLayout layout_;
};

class BinaryDataIStream : public DataIStream {
public:
    explicit BinaryDataIStream(std::istream& source, ByteOrder order = ByteOrder::LittleEndian)
        : DataIStream(source), order_(order)
    {
    }

    DataStreamKind kind() const override { return DataStreamKind::Binary; }

private:
    bool readElements(const Elements& elements) override;
    template <class StoredAs, class T>
    bool readConverted(std::span<T> values);

    ByteOrder order_;
};

/// Accepts upper-case digits only.
class BinaryHexDataIStream final : public BinaryDataIStream {
public:
    using BinaryDataIStream::BinaryDataIStream;

    DataStreamKind kind() const override { return DataStreamKind::BinaryHex; }
    bool readRaw(std::span<char> bytes) override;
};

/// Takes the padding as soon as the last byte is read, so that whatever follows in the source can be read next.
class BinaryBase64DataIStream final : public BinaryDataIStream {
public:
    using BinaryDataIStream::BinaryDataIStream;

    DataStreamKind kind() const override { return DataStreamKind::BinaryBase64; }
    bool readRaw(std::span<char> bytes) override;
};

/// A reader whose kind is chosen at run time; empty when the kind is unknown.
using DataIStreamContainer = std::unique_ptr<DataIStream>;

DataIStreamContainer makeDataIStream(DataStreamKind kind, std::istream& source,
                                     ByteOrder order = ByteOrder::LittleEndian);
/// Takes the first line, which names the kind.
DataIStreamContainer makeDataIStreamFromKindLine(std::istream& source);

} // namespace Utilities
