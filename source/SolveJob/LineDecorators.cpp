#include "SolveJob/LineDecorators.h"

#include "Foundation/CFDProgress/ProgressText.h"

namespace Utilities {

std::string utcTimeText()
{
    return CFDProgress::timeStampText(Tools::Progress::currentTime());
}

PrefixOnNewLine::PrefixOnNewLine(std::string text, std::ostream& stream)
    : text_(std::move(text)), stream_(stream), wrapped_(stream.rdbuf(this))
{
}

PrefixOnNewLine::~PrefixOnNewLine()
{
    stream_.rdbuf(wrapped_);
}

PrefixOnNewLine::int_type PrefixOnNewLine::overflow(int_type c)
{
    if (c == traits_type::eof())
        return traits_type::not_eof(c);
    const char character = traits_type::to_char_type(c);
    return xsputn(&character, 1) == 1 ? c : traits_type::eof();
}

// A whole text is taken at once and under a lock, in place of one character at a time with none: the threads of a
// run write to one console, and their texts would otherwise mix character by character, with a line's prefix put in
// the middle of another thread's line.
std::streamsize PrefixOnNewLine::xsputn(const char* text, std::streamsize count)
{
    const std::scoped_lock lock(mutex_);
    for (std::streamsize done = 0; done < count; ++done) {
        if (atLineStart_ && text[done] != '\n') {
            const std::string start = prefix();
            wrapped_->sputn(start.data(), std::ssize(start));
        }
        atLineStart_ = text[done] == '\n';
        if (wrapped_->sputc(text[done]) == traits_type::eof())
            return done;
    }
    return count;
}

} // namespace Utilities
