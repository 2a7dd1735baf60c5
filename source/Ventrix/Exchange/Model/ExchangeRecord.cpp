#include "Ventrix/Exchange/Model/ExchangeRecord.h"

#include "Foundation/Streams/ElementText.h"
#include "Foundation/Text/Numbers.h"

#include <fmt/format.h>

namespace SolverExchange {
namespace {

/// Far beyond any model, and well within the stack.
constexpr int deepestNesting = 1000;

template <class T>
T leadingNumber(std::string_view text, const std::string& function)
{
    T number{};
    switch (Utilities::takeNumber(text, number)) {
    case Utilities::ParseStatus::NotANumber: throw std::invalid_argument("invalid " + function + " argument");
    case Utilities::ParseStatus::OutOfRange: throw std::out_of_range(function + " argument out of range");
    default: return number;
    }
}

} // namespace

int textToInt(const std::string& text)
{
    return leadingNumber<int>(text, "stoi");
}

float textToFloat(const std::string& text)
{
    return leadingNumber<float>(text, "stof");
}

void ExchangeRecord::element(const std::string& key, const Contents& contents, bool isBlock)
{
    using namespace StreamUtilities;
    if (reading()) {
        if (++depth_ > deepestNesting)
            throw std::runtime_error("Error reading " + key + "\nThe elements are nested too deeply\n");
        const ScopedKeyReader tags(*in_, key, key);
        contents();
        --depth_;
    } else {
        *out_ << xmlOpenTag(key) << (isBlock ? '\n' : ' ');
        contents();
        *out_ << (isBlock ? "" : " ") << xmlCloseTag(key) << '\n';
    }
}

template <class T>
void ExchangeRecord::plain(const std::string& key, T& number)
{
    wrapped(key, [&] {
        if (reading())
            *in_ >> number;
        else
            *out_ << number;
    });
}

template void ExchangeRecord::plain(const std::string&, int&);

void ExchangeRecord::value(const std::string& key, std::uint64_t& number)
{
    plain("Intrinsic-" + key, number);
}

void ExchangeRecord::value(const std::string& key, int& number)
{
    plain("Intrinsic-" + key, number);
}

void ExchangeRecord::value(const std::string& key, bool& flag)
{
    plain("Intrinsic-" + key, flag);
}

std::size_t ExchangeRecord::count(const std::string& key, std::size_t size)
{
    // A count read is held against what the stream still has room for, and a negative one refused, where taking it
    // as it stands would make as many empty places as a damaged record says before finding that nothing follows.
    auto number = static_cast<std::int64_t>(size);
    plain("Intrinsic-" + key, number);
    return reading() ? CustomStreams::checkedCount(*in_, number, key) : size;
}

void ExchangeRecord::value(const std::string& key, float& number)
{
    block("FP-" + key, [&] {
        if (reading()) {
            std::string word;
            *in_ >> word;
            number = textToFloat(word);
        } else {
            *out_ << fmt::format("{:.9g}\n", number);
        }
    });
}

void ExchangeRecord::value(const std::string& key, std::string& text)
{
    block(key + "-string", [&] {
        const std::size_t length = count("size", text.size());
        if (length == 0)
            return text.clear();
        block("data", [&] {
            if (reading())
                text = readQuoted(length);
            else
                *out_ << '"' << text << "\"\n";
        });
    });
}

/// Nothing is escaped: the length tells the closing quote from those in the text. A text whose closing quote is not
/// where its length ends it is refused, where taking one more character would let a damaged record read on.
std::string ExchangeRecord::readQuoted(std::size_t length)
{
    std::string text(length, '\0');
    in_->ignore(std::numeric_limits<std::streamsize>::max(), '"');
    if (!in_->read(text.data(), static_cast<std::streamsize>(length)) || in_->get() != '"')
        throw std::runtime_error("Error reading string");
    return text;
}

void ExchangeRecord::value(const std::string& key, EntityId& id)
{
    const auto pair = [&] {
        if (const std::size_t size = count("size", 2); size != 2)
            throw std::runtime_error(fmt::format("Array size mismatch. Found {} instead of the expected 2", size));
        value("item", id.serial);
        value("item", id.stamp);
    };
    wrapped(key, [&] { block("EntityID", [&] { block("value-array", pair); }); });
}

void ExchangeRecord::value(const std::string& key, Path& path)
{
    wrapped(key, [&] { list("Size", path, [&](std::string& token) { value("Token", token); }); });
}

} // namespace SolverExchange
