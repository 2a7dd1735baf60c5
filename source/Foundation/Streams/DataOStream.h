#pragma once

#include "Foundation/Streams/DataStream.h"

#include <memory>
#include <ostream>
#include <string>

namespace Utilities {

/// Writes typed values in one of four encodings, to be read back by the `DataIStream` of the same kind.
class DataOStream : public DataStream {
public:
    template <class T>
    bool write(const T* values, std::size_t count)
    {
        return writeElements(std::span<const T>(values, count));
    }

    template <class T>
    requires std::is_arithmetic_v<T>
    bool write(T value) { return write(&value, 1); }

    /// A text that is data, such as a name or a message.
    bool writeString(std::string_view text);
    /// A keyword, which only the text kind writes.
    virtual bool writeToken(std::string_view) { return good(); }
    /// Bytes with no item separator after them.
    virtual bool writeRaw(std::string_view bytes) = 0;

    /// Lines and their indentation exist only in text with the `Lines` layout. No line is ever empty.
    virtual bool endLine() { return good(); }
    virtual std::size_t indentation() const { return 0; }
    virtual void setIndentation(std::size_t) {}

    std::int64_t tell() const { return target_.tellp(); }
    void seek(std::int64_t position) { target_.seekp(position); }

protected:
    using Elements = Detail::AnyElements<Detail::ConstSpan>;

    explicit DataOStream(std::ostream& target) : DataStream(target), target_(target) {}

    virtual bool writeElements(const Elements& elements) = 0;
    bool put(std::string_view bytes);

private:
    std::ostream& target_;
};

/// Numbers in decimal, reals with all their digits, and character codes in hexadecimal.
class TextDataOStream final : public DataOStream {
public:
    explicit TextDataOStream(std::ostream& target, TextLayout layout = TextLayout::Flat)
        : DataOStream(target), layout_(layout)
    {
    }

    DataStreamKind kind() const override { return DataStreamKind::Text; }
    bool writeToken(std::string_view token) override;
    bool writeRaw(std::string_view bytes) override;
    bool endLine() override;
    std::size_t indentation() const override { return indentation_; }
    void setIndentation(std::size_t blanks) override { indentation_ = blanks; }

private:
    bool writeElements(const Elements& elements) override;
    bool writeItem(std::string_view text);

    TextLayout layout_;
    std::size_t indentation_ = 0;
    bool pendingSeparator_ = false;
    bool atLineStart_ = false;
};

/// The bytes of each value; a long double is written as a double.
class BinaryDataOStream : public DataOStream {
public:
    explicit BinaryDataOStream(std::ostream& target, ByteOrder order = ByteOrder::LittleEndian)
        : DataOStream(target), order_(order)
    {
    }

    DataStreamKind kind() const override { return DataStreamKind::Binary; }
    bool writeRaw(std::string_view bytes) override { return put(bytes); }

private:
    bool writeElements(const Elements& elements) override;

    ByteOrder order_;
};

/// The binary form, two hexadecimal digits a byte.
class BinaryHexDataOStream final : public BinaryDataOStream {
public:
    using BinaryDataOStream::BinaryDataOStream;

    DataStreamKind kind() const override { return DataStreamKind::BinaryHex; }
    bool writeRaw(std::string_view bytes) override;
};

/// The binary form as one Base64 text (RFC 4648), which the destructor finishes.
class BinaryBase64DataOStream final : public BinaryDataOStream {
public:
    using BinaryDataOStream::BinaryDataOStream;
    ~BinaryBase64DataOStream() override;

    DataStreamKind kind() const override { return DataStreamKind::BinaryBase64; }
    bool writeRaw(std::string_view bytes) override;

private:
    unsigned bits_ = 0; ///< the low `bitCount_` bits are not written yet
    int bitCount_ = 0;
};

/// Indents the lines written during its life by one more level.
class IndentScope {
public:
    explicit IndentScope(DataOStream& stream) : stream_(stream), previous_(stream.indentation())
    {
        stream_.setIndentation(previous_ + 4);
    }
    ~IndentScope() { stream_.setIndentation(previous_); }
    IndentScope(const IndentScope&) = delete;
    IndentScope& operator=(const IndentScope&) = delete;

private:
    DataOStream& stream_;
    std::size_t previous_;
};

/// A writer whose kind is chosen at run time.
using DataOStreamContainer = std::unique_ptr<DataOStream>;

/// Throws std::logic_error for `None`.
DataOStreamContainer makeDataOStream(DataStreamKind kind, std::ostream& target,
                                     ByteOrder order = ByteOrder::LittleEndian);
/// Writes the kind's word on a line first, for `makeDataIStreamFromKindLine`. Empty for `None`.
DataOStreamContainer makeDataOStreamWithKindLine(DataStreamKind kind, std::ostream& target);

/// `bytes` as padded Base64 text without line breaks.
std::string toBase64(std::string_view bytes);

} // namespace Utilities
