#include "ServiceLayer/ServiceMessage.h"

#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

namespace {

void putU32(QByteArray& out, std::uint32_t value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

std::uint32_t getU32(const char* at)
{
    return qFromBigEndian<std::uint32_t>(at);
}

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0)
            text += '\n';
        text += items[i];
    }
    return text;
}

std::optional<std::int64_t> parseInteger(const std::string& text)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end || text.empty())
        return std::nullopt;
    return value;
}

struct Registry {
    std::mutex mutex;
    std::map<std::string, ServiceMessageFormat> formats;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

ServiceMessage::ServiceMessage(std::string name, ServiceMessageFormat format) : name_(std::move(name)), format_(format)
{
}

ServiceMessage::ServiceMessage(std::string name, int format)
    : ServiceMessage(std::move(name), format >= 0 && format <= 2 ? static_cast<ServiceMessageFormat>(format)
                                                                 : ServiceMessageFormat::Text)
{
}

ServiceMessage ServiceMessage::text(std::string name, const QString& text)
{
    ServiceMessage message(std::move(name), ServiceMessageFormat::Text);
    message.setText(text);
    return message;
}

ServiceMessage ServiceMessage::bytes(std::string name, std::vector<std::string> items)
{
    ServiceMessage message(std::move(name), ServiceMessageFormat::ByteStrings);
    message.setItems(std::move(items));
    return message;
}

ServiceMessage ServiceMessage::integer(std::string name, std::int64_t value)
{
    ServiceMessage message(std::move(name), ServiceMessageFormat::Integer);
    message.setInteger(value);
    return message;
}

QString ServiceMessage::getData() const
{
    return QString::fromStdString(getStringData());
}

std::string ServiceMessage::getStringData() const
{
    switch (format_) {
    case ServiceMessageFormat::Text: return text_;
    case ServiceMessageFormat::ByteStrings: return joined(items_);
    case ServiceMessageFormat::Integer: return std::to_string(integer_);
    }
    return {};
}

std::size_t ServiceMessage::dataSize() const
{
    switch (format_) {
    case ServiceMessageFormat::Text: return text_.size();
    case ServiceMessageFormat::ByteStrings: {
        std::size_t size = items_.empty() ? 0 : items_.size() - 1;
        for (const std::string& item : items_)
            size += item.size();
        return size;
    }
    case ServiceMessageFormat::Integer: return std::to_string(integer_).size();
    }
    return 0;
}

std::int64_t ServiceMessage::getIntData() const
{
    if (format_ == ServiceMessageFormat::Integer)
        return integer_;
    return parseInteger(getStringData()).value_or(0);
}

void ServiceMessage::setText(const QString& text)
{
    format_ = ServiceMessageFormat::Text;
    text_ = text.toStdString();
}

void ServiceMessage::setItems(std::vector<std::string> items)
{
    format_ = ServiceMessageFormat::ByteStrings;
    items_ = std::move(items);
}

void ServiceMessage::setInteger(std::int64_t value)
{
    format_ = ServiceMessageFormat::Integer;
    integer_ = value;
}

QByteArray ServiceMessage::encode() const
{
    const auto nameSize = static_cast<std::uint16_t>(std::min<std::size_t>(name_.size(), 0xffff));
    std::size_t size = 2 + nameSize + 1;
    switch (format_) {
    case ServiceMessageFormat::Text: size += text_.size(); break;
    case ServiceMessageFormat::ByteStrings:
        size += 4;
        for (const std::string& item : items_)
            size += 4 + item.size();
        break;
    case ServiceMessageFormat::Integer: size += 8; break;
    }
    // One buffer of the final size: chunks of files and caches are copied once.
    QByteArray frame;
    frame.reserve(static_cast<int>(size + 4));
    putU32(frame, static_cast<std::uint32_t>(size));
    char two[2];
    qToBigEndian(nameSize, two);
    frame.append(two, 2);
    frame.append(name_.data(), nameSize);
    frame.append(static_cast<char>(format_));
    switch (format_) {
    case ServiceMessageFormat::Text: frame.append(text_.data(), static_cast<int>(text_.size())); break;
    case ServiceMessageFormat::ByteStrings:
        putU32(frame, static_cast<std::uint32_t>(items_.size()));
        for (const std::string& item : items_) {
            putU32(frame, static_cast<std::uint32_t>(item.size()));
            frame.append(item.data(), static_cast<int>(item.size()));
        }
        break;
    case ServiceMessageFormat::Integer: {
        char eight[8];
        qToBigEndian(static_cast<qint64>(integer_), eight);
        frame.append(eight, 8);
        break;
    }
    }
    return frame;
}

namespace {

QByteArray startFrame(const std::string& name, std::size_t payloadSize)
{
    const auto nameSize = static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), 0xffff));
    const std::size_t size = 2 + nameSize + 1 + payloadSize;
    QByteArray frame;
    frame.reserve(static_cast<int>(size + 4));
    putU32(frame, static_cast<std::uint32_t>(size));
    char two[2];
    qToBigEndian(nameSize, two);
    frame.append(two, 2);
    frame.append(name.data(), nameSize);
    frame.append(static_cast<char>(ServiceMessageFormat::ByteStrings));
    return frame;
}

} // namespace

QByteArray ServiceMessage::encodeByteStrings(const std::string& name, std::initializer_list<std::string_view> items)
{
    std::size_t payload = 4;
    for (const std::string_view item : items)
        payload += 4 + item.size();
    QByteArray frame = startFrame(name, payload);
    putU32(frame, static_cast<std::uint32_t>(items.size()));
    for (const std::string_view item : items) {
        putU32(frame, static_cast<std::uint32_t>(item.size()));
        frame.append(item.data(), static_cast<int>(item.size()));
    }
    return frame;
}

QByteArray ServiceMessage::encodeJoinedByteString(const std::string& name,
                                                  std::initializer_list<std::string_view> pieces)
{
    std::size_t length = 0;
    for (const std::string_view piece : pieces)
        length += piece.size();
    QByteArray frame = startFrame(name, 8 + length);
    putU32(frame, 1);
    putU32(frame, static_cast<std::uint32_t>(length));
    for (const std::string_view piece : pieces)
        frame.append(piece.data(), static_cast<int>(piece.size()));
    return frame;
}

std::optional<ServiceMessage> ServiceMessage::decode(const char* body, std::size_t size)
{
    if (size < 3)
        return std::nullopt;
    const std::size_t nameSize = qFromBigEndian<std::uint16_t>(body);
    if (3 + nameSize > size)
        return std::nullopt;
    const auto formatCode = static_cast<std::uint8_t>(body[2 + nameSize]);
    if (formatCode > 2)
        return std::nullopt;
    ServiceMessage message(std::string(body + 2, nameSize), static_cast<ServiceMessageFormat>(formatCode));
    const char* at = body + 3 + nameSize;
    const char* end = body + size;
    switch (message.format_) {
    case ServiceMessageFormat::Text: message.text_.assign(at, end); break;
    case ServiceMessageFormat::ByteStrings: {
        if (end - at < 4)
            return std::nullopt;
        const std::uint32_t count = getU32(at);
        at += 4;
        // Each item takes four bytes at least, so a count that the frame cannot hold is refused before reserving.
        if (count > static_cast<std::size_t>(end - at) / 4)
            return std::nullopt;
        message.items_.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (end - at < 4)
                return std::nullopt;
            const std::uint32_t length = getU32(at);
            at += 4;
            if (length > static_cast<std::size_t>(end - at))
                return std::nullopt;
            message.items_.emplace_back(at, length);
            at += length;
        }
        if (at != end)
            return std::nullopt;
        break;
    }
    case ServiceMessageFormat::Integer:
        if (end - at != 8)
            return std::nullopt;
        message.integer_ = qFromBigEndian<qint64>(at);
        break;
    }
    return message;
}

std::optional<std::uint32_t> ServiceFrameReader::pendingLength() const
{
    if (buffered() < 4)
        return std::nullopt;
    return getU32(buffer_.constData() + consumed_);
}

std::optional<std::string> ServiceFrameReader::pendingName() const
{
    if (buffered() < 6)
        return std::nullopt;
    const char* at = buffer_.constData() + consumed_;
    const auto size = qFromBigEndian<std::uint16_t>(at + 4);
    if (buffered() < 6 + std::size_t{size})
        return std::nullopt;
    return std::string(at + 6, size);
}

ServiceFrameReader::Status ServiceFrameReader::next(ServiceMessage& message, std::uint32_t largest)
{
    if (buffered() < 4)
        return Status::NeedMore;
    const char* at = buffer_.constData() + consumed_;
    const std::uint32_t length = getU32(at);
    if (length > std::min(largest, ServiceMessage::maximumFrameSize))
        return Status::TooLarge;
    if (buffered() < 4 + std::size_t{length})
        return Status::NeedMore;
    std::optional<ServiceMessage> decoded = ServiceMessage::decode(at + 4, length);
    consumed_ += 4 + std::size_t{length};
    // Keep the buffer from growing with what was read already.
    if (consumed_ > (1u << 20) || consumed_ == static_cast<std::size_t>(buffer_.size())) {
        buffer_.remove(0, static_cast<int>(consumed_));
        consumed_ = 0;
    }
    if (!decoded)
        return Status::Malformed;
    message = std::move(*decoded);
    return Status::Message;
}

void ServiceMessageFactory::registerMessage(const std::string& name, ServiceMessageFormat format)
{
    std::lock_guard lock(registry().mutex);
    registry().formats[name] = format;
}

std::optional<ServiceMessageFormat> ServiceMessageFactory::registeredFormat(const std::string& name)
{
    std::lock_guard lock(registry().mutex);
    const auto found = registry().formats.find(name);
    if (found == registry().formats.end())
        return std::nullopt;
    return found->second;
}

ServiceMessage ServiceMessageFactory::deliver(ServiceMessage message)
{
    const std::optional<ServiceMessageFormat> wanted = registeredFormat(message.getId());
    if (!wanted || *wanted == message.format())
        return message;
    switch (*wanted) {
    case ServiceMessageFormat::Text: message.setText(message.getData()); break;
    case ServiceMessageFormat::ByteStrings:
        // A text becomes one byte string; the integer its decimal form.
        message.setItems({message.getStringData()});
        break;
    case ServiceMessageFormat::Integer: message.setInteger(message.getIntData()); break;
    }
    return message;
}
