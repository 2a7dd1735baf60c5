#include "Foundation/Streams/ElementText.h"

#include "Foundation/Text/Numbers.h"

#include <exception>

namespace StreamUtilities {

namespace {

bool isBlank(std::string_view name)
{
    return name.find_first_not_of(' ') == name.npos;
}

} // namespace

std::string xmlOpenTag(std::string_view name)
{
    return "<" + std::string(name) + ">";
}

std::string xmlCloseTag(std::string_view name)
{
    return "</" + std::string(name) + ">";
}

ScopedKeyWriter::ScopedKeyWriter(std::ostream& stream, std::string_view name) : stream_(stream), name_(name)
{
    if (!name.empty())
        stream << xmlOpenTag(name) << (isBlank(name) ? "" : "\n");
}

ScopedKeyWriter::~ScopedKeyWriter()
{
    if (!name_.empty())
        stream_ << xmlCloseTag(name_) << '\n';
}

ScopedKeyReader::ScopedKeyReader(std::istream& stream, std::string_view name, std::string_view label)
    : stream_(stream), name_(name), label_(label), exceptionsAtStart_(std::uncaught_exceptions())
{
    if (!name.empty())
        CustomStreams::matchPhrase(stream, xmlOpenTag(name), label);
}

ScopedKeyReader::~ScopedKeyReader() noexcept(false)
{
    if (!name_.empty() && std::uncaught_exceptions() == exceptionsAtStart_)
        CustomStreams::matchPhrase(stream_, xmlCloseTag(name_), label_);
}

void ElementWriter::open(std::string_view name)
{
    if (!name.empty())
        stream_ << xmlOpenTag(name) << (isBlank(name) ? "" : " ");
}

void ElementWriter::close(std::string_view name)
{
    if (!name.empty())
        stream_ << xmlCloseTag(name) << '\n';
}

bool ElementReader::nextIs(std::string_view name)
{
    if (!stream_.good())
        return false;
    const auto start = stream_.tellg();
    const bool found = CustomStreams::matchPhrase(stream_, xmlOpenTag(name), {}, true);
    stream_.clear();
    stream_.seekg(start);
    return found;
}

void ElementReader::quantity(std::string_view name, double& number)
{
    ScopedKeyReader element(stream_, name);
    std::string word;
    stream_ >> word;
    const auto parsed = Utilities::parseNumber<double>(word);
    number = parsed.value_or(0);
    if (!parsed)
        stream_.setstate(std::ios::failbit);
}

void ElementReader::text(std::string_view name, std::string& words)
{
    ScopedKeyReader element(stream_, name);
    words.clear();
    stream_ >> std::ws;
    for (char letter = 0; stream_.peek() != '<' && stream_.get(letter) && letter != '\n';)
        words += letter;
    words.erase(words.find_last_not_of(" \t\r") + 1);
}

std::size_t ElementReader::count(std::string_view name)
{
    std::int64_t number = 0;
    value(name, number);
    return CustomStreams::checkedCount(stream_, number, name);
}

double ElementReader::takeReal()
{
    std::string word;
    stream_ >> word;
    return Utilities::toDouble(word);
}

} // namespace StreamUtilities
