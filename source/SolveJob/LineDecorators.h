#pragma once

#include <mutex>
#include <ostream>
#include <string>

namespace Utilities {

/// "2024-03-05T14:07:09.042Z"
std::string utcTimeText();

/// While it lives, puts a text before every line of a stream that is not empty. Several on one stream must be destroyed
/// in the reverse order of their making; the text of the first comes first.
class PrefixOnNewLine : public std::streambuf {
public:
    PrefixOnNewLine(std::string text, std::ostream& stream);
    ~PrefixOnNewLine() override;
    PrefixOnNewLine(const PrefixOnNewLine&) = delete;
    PrefixOnNewLine& operator=(const PrefixOnNewLine&) = delete;

protected:
    virtual std::string prefix() const { return text_; }

    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override { return wrapped_->pubsync(); }

private:
    std::string text_;
    std::ostream& stream_;
    std::streambuf* wrapped_;
    bool atLineStart_ = true;
    std::mutex mutex_; ///< the console is shared by all threads
};

/// Puts "[time]: " before every line.
class TimeStampOnNewLine final : public PrefixOnNewLine {
public:
    explicit TimeStampOnNewLine(std::ostream& stream) : PrefixOnNewLine({}, stream) {}

private:
    std::string prefix() const override { return '[' + utcTimeText() + "]: "; }
};

} // namespace Utilities
