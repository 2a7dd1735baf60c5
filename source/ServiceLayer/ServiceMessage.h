#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One frame on a service connection, all integers big-endian:
//
//     u32 length of what follows (at most `maximumFrameSize`)
//     u16 length of the name, the name in UTF-8
//     u8  format: 0 text (UTF-8, the rest of the frame), 1 list of byte strings (u32 count, then u32 length and the
//         bytes of each), 2 integer (i64)
//
// A frame that is longer, cut or inconsistent closes the connection.

enum class ServiceMessageFormat : std::uint8_t { Text = 0, ByteStrings = 1, Integer = 2 };

/// A typed message: a name and one payload in one of the three formats.
class ServiceMessage {
public:
    static constexpr std::uint32_t maximumFrameSize = 64u << 20;

    ServiceMessage() = default;
    explicit ServiceMessage(std::string name, ServiceMessageFormat format = ServiceMessageFormat::Text);
    /// The format by its number on the wire; an unknown number counts as text.
    ServiceMessage(std::string name, int format);

    static ServiceMessage text(std::string name, const QString& text);
    static ServiceMessage bytes(std::string name, std::vector<std::string> items);
    static ServiceMessage integer(std::string name, std::int64_t value);

    const std::string& getId() const { return name_; }
    ServiceMessageFormat format() const { return format_; }

    /// The text, or the byte strings joined by "\n" as UTF-8, or the integer in decimal.
    QString getData() const;
    /// The byte strings joined by "\n", or the text in UTF-8, or the integer in decimal.
    std::string getStringData() const;
    /// The bytes of `getStringData()`, without making it.
    std::size_t dataSize() const;
    /// The integer, or a text that is a decimal integer, else 0.
    std::int64_t getIntData() const;
    const std::vector<std::string>& items() const { return items_; }

    void setText(const QString& text);
    void setItems(std::vector<std::string> items);
    void addItem(std::string item) { items_.push_back(std::move(item)); }
    void setInteger(std::int64_t value);

    /// The whole frame, length included.
    QByteArray encode() const;
    /// The frame of a list of byte strings, made from views: for large payloads, which are then copied once.
    static QByteArray encodeByteStrings(const std::string& name, std::initializer_list<std::string_view> items);
    /// The frame of one byte string that is the pieces one after the other.
    static QByteArray encodeJoinedByteString(const std::string& name, std::initializer_list<std::string_view> pieces);
    /// The frame's body (after the length); nothing when it is malformed.
    static std::optional<ServiceMessage> decode(const char* body, std::size_t size);

private:
    std::string name_;
    ServiceMessageFormat format_ = ServiceMessageFormat::Text;
    std::string text_; ///< UTF-8
    std::vector<std::string> items_;
    std::int64_t integer_ = 0;
};

/// Collects bytes from a socket and cuts whole frames off them.
class ServiceFrameReader {
public:
    enum class Status { NeedMore, Message, Malformed, TooLarge };

    void append(const QByteArray& bytes) { buffer_.append(bytes); }
    /// The next whole message, when there is one; a frame announced longer than `largest` is `TooLarge`.
    Status next(ServiceMessage& message, std::uint32_t largest = ServiceMessage::maximumFrameSize);
    std::size_t buffered() const { return static_cast<std::size_t>(buffer_.size()) - consumed_; }
    /// The announced length of the frame that has begun to arrive, once its four bytes are in.
    std::optional<std::uint32_t> pendingLength() const;
    /// The name of the frame that has begun to arrive, once it is in.
    std::optional<std::string> pendingName() const;

private:
    QByteArray buffer_;
    std::size_t consumed_ = 0;
};

/// The formats in which registered names are delivered; other names pass as they came.
class ServiceMessageFactory {
public:
    static void registerMessage(const std::string& name, ServiceMessageFormat format);
    static void registerMessage(const std::string& name, int format)
    {
        registerMessage(name, static_cast<ServiceMessageFormat>(format));
    }
    static std::optional<ServiceMessageFormat> registeredFormat(const std::string& name);
    /// The message in its registered format: a decimal text becomes an integer, a list a joined text, and so on.
    static ServiceMessage deliver(ServiceMessage message);
};
