#pragma once

#include "Foundation/Streams/CheckedCount.h"
#include "Foundation/Streams/KeywordReader.h"

#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// Nested, named elements, as the flow network and the solver exchange files hold them:
//
//     <Functor Data>
//     <Factor> 2.5 </Factor>
//     </Functor Data>
//
// It is not XML: tags are matched word by word, and nothing is escaped. An empty name has no tags. `ElementWriter` and
// `ElementReader` have the same operations, so that one function template can describe a record for both.
namespace StreamUtilities {

std::string xmlOpenTag(std::string_view name);
std::string xmlCloseTag(std::string_view name);

/// Keeps a compound element open for a scope.
class ScopedKeyWriter {
public:
    ScopedKeyWriter(std::ostream& stream, std::string_view name);
    ~ScopedKeyWriter();
    ScopedKeyWriter(const ScopedKeyWriter&) = delete;
    ScopedKeyWriter& operator=(const ScopedKeyWriter&) = delete;

private:
    std::ostream& stream_;
    std::string name_;
};

/// Matches the opening tag, and at the end of the scope the closing one, unless an exception is ending it. A mismatch
/// throws ParsingError.
class ScopedKeyReader {
public:
    ScopedKeyReader(std::istream& stream, std::string_view name, std::string_view label = {});
    ~ScopedKeyReader() noexcept(false);
    ScopedKeyReader(const ScopedKeyReader&) = delete;
    ScopedKeyReader& operator=(const ScopedKeyReader&) = delete;

private:
    std::istream& stream_;
    std::string name_;
    std::string label_;
    int exceptionsAtStart_;
};

class ElementWriter {
public:
    static constexpr bool reading = false;

    explicit ElementWriter(std::ostream& stream) : stream_(stream) {}
    std::ostream& stream() { return stream_; }

    /// Values in the stream's own format, each followed by a blank; an enumeration as its code.
    template <class... Values>
    void value(std::string_view name, const Values&... values)
    {
        open(name);
        (put(values), ...);
        close(name);
    }

    void quantity(std::string_view name, double number) { value(name, number); }
    void text(std::string_view name, const std::string& words) { value(name, words); }

    template <class Contents>
    void group(std::string_view name, Contents contents)
    {
        ScopedKeyWriter element(stream_, name);
        contents();
    }

    /// The number of items under `countName`, then what `each` writes of every item.
    template <class T, class Each>
    void list(std::string_view countName, const std::vector<T>& items, Each each)
    {
        value(countName, items.size());
        for (const T& item : items)
            each(item);
    }

    /// The identifier of a holder's product (empty without one), then its record.
    template <class Family>
    void product(std::string_view idName, const typename Family::Storage& slot)
    {
        text(idName, slot ? slot->productId() : std::string());
        if (slot)
            slot->write(stream_);
    }

private:
    void open(std::string_view name);
    void close(std::string_view name);

    template <class T>
    void put(const T& item)
    {
        if constexpr (std::is_enum_v<T>)
            stream_ << static_cast<long long>(item) << ' ';
        else
            stream_ << item << ' ';
    }

    std::ostream& stream_;
};

/// A missing element, or a value that is not of its type, throws ParsingError. A malformed real number throws as
/// `Utilities::toDouble` does.
class ElementReader {
public:
    static constexpr bool reading = true;

    explicit ElementReader(std::istream& stream) : stream_(stream) {}
    std::istream& stream() { return stream_; }

    /// Whether the element comes next. The stream stays where it is.
    bool nextIs(std::string_view name);

    /// A string is one word here.
    template <class... Values>
    void value(std::string_view name, Values&... values)
    {
        ScopedKeyReader element(stream_, name);
        (take(values), ...);
    }

    template <class... Values>
    bool optionalValue(std::string_view name, Values&... values)
    {
        const bool present = nextIs(name);
        if (present)
            value(name, values...);
        return present;
    }

    /// A real number whose failure to convert is a ParsingError like any other.
    void quantity(std::string_view name, double& number);
    /// Words up to the end of the line or the next "<".
    void text(std::string_view name, std::string& words);

    template <class Contents>
    void group(std::string_view name, Contents contents)
    {
        ScopedKeyReader element(stream_, name);
        contents();
    }

    /// A number of items, checked against what is left of the stream.
    std::size_t count(std::string_view name);

    template <class T, class Each>
    void list(std::string_view countName, std::vector<T>& items, Each each)
    {
        items.clear();
        for (std::size_t left = count(countName); left > 0; --left)
            each(items.emplace_back());
    }

    template <class Family>
    void product(std::string_view idName, typename Family::Storage& slot)
    {
        std::string id;
        text(idName, id);
        slot = id.empty() ? typename Family::Storage() : Family::Factory::instance().create(id);
        if (slot)
            slot->read(stream_);
    }

private:
    double takeReal();

    template <class T>
    void take(T& item)
    {
        if constexpr (std::is_floating_point_v<T>) {
            item = static_cast<T>(takeReal());
        } else if constexpr (std::is_enum_v<T> || std::is_same_v<T, bool>) {
            long long code = 0;
            stream_ >> code;
            item = static_cast<T>(std::is_enum_v<T> || code == 1 ? code : 0);
        } else {
            stream_ >> item;
        }
    }

    std::istream& stream_;
};

} // namespace StreamUtilities
