#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text crosses between the solver and a library only through these interfaces. It is bytes with a length.
namespace OrvixSDK::Tools {

class IConstString {
public:
    /// Valid until the text changes.
    virtual const char* data() const = 0;
    virtual std::uint64_t size() const = 0;
    /// Returns the number of bytes copied, and writes no terminating zero. Throws std::out_of_range for a position
    /// past the end.
    virtual std::uint64_t copy(char* destination, std::uint64_t count, std::uint64_t position) const = 0;

protected:
    ~IConstString() = default;
};

class IString : public IConstString {
public:
    using IConstString::data;
    virtual void assign(const char* bytes, std::uint64_t length) = 0;
    virtual char* data() = 0;

protected:
    ~IString() = default;
};

/// `Text` is a std::string, or a reference to one.
template <class Text>
class BasicString : public IString {
public:
    const char* data() const override { return text_.data(); }
    std::uint64_t size() const override { return text_.size(); }
    std::uint64_t copy(char* destination, std::uint64_t count, std::uint64_t position) const override
    {
        return text_.copy(destination, count, position);
    }
    void assign(const char* bytes, std::uint64_t length) override { text_.assign(bytes, length); }
    char* data() override { return text_.data(); }

protected:
    explicit BasicString(Text text) : text_(static_cast<Text&&>(text)) {}
    ~BasicString() = default;

private:
    Text text_;
};

/// Owns its text.
class String final : public BasicString<std::string> {
public:
    explicit String(std::string_view text = {}) : BasicString(std::string(text)) {}
};

/// Writes into a text of the caller's, which outlives it.
class StringRef final : public BasicString<std::string&> {
public:
    explicit StringRef(std::string& text) : BasicString(text) {}
};

inline std::string toString(const IConstString& text)
{
    return {text.data(), text.size()};
}

inline void assign(IString& target, std::string_view text)
{
    target.assign(text.data(), text.size());
}

} // namespace OrvixSDK::Tools
