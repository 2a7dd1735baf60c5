#pragma once

#include "OrvixSDK/Model.h"

#include <functional>
#include <iosfwd>
#include <vector>

namespace SolverExchange {

using OrvixSDK::Model::EntityId;
/// Type names, from the outside in.
using Path = std::vector<std::string>;

/// Reads or writes the elements of the exchange file, so that one function describes a record for both. A reader takes
/// exactly what the writer gives, and throws at anything else.
class ExchangeRecord {
public:
    using Contents = std::function<void()>;

    explicit ExchangeRecord(std::istream& in) : in_(&in) {}
    explicit ExchangeRecord(std::ostream& out) : out_(&out) {}
    bool reading() const { return in_ != nullptr; }

    void value(const std::string& key, std::uint64_t& number);
    void value(const std::string& key, int& number);
    void value(const std::string& key, bool& flag);
    void value(const std::string& key, float& number);
    void value(const std::string& key, std::string& text);
    void value(const std::string& key, EntityId& id);
    void value(const std::string& key, Path& path);

    template <class Code>
    void enumeration(const std::string& key, Code& code)
    {
        auto number = static_cast<std::int32_t>(code);
        plain("Enum-" + key, number);
        if (reading())
            code = static_cast<Code>(number);
    }

    /// Writes `size`, or reads a number of items that the rest of the stream can hold. Returns the count.
    std::size_t count(const std::string& key, std::size_t size);

    /// The items of a list whose count has been read or written. Reading replaces them.
    template <class T, class Describe>
    void items(std::size_t size, std::vector<T>& list, Describe describe)
    {
        if (reading())
            list.clear();
        for (std::size_t i = 0; i < size; ++i) {
            T fresh{};
            describe(reading() ? fresh : list[i]);
            if (reading())
                list.push_back(std::move(fresh));
        }
    }

    template <class T, class Describe>
    void list(const std::string& countKey, std::vector<T>& list, Describe describe)
    {
        items(count(countKey, list.size()), list, describe);
    }

    /// An element whose contents start on a line of their own.
    void block(const std::string& key, const Contents& contents) { element(key, contents, true); }
    /// One whose contents stand between blanks.
    void wrapped(const std::string& key, const Contents& contents) { element(key, contents, false); }

    /// The name of the product that a holder of the family has (empty without one), then its record.
    template <class Family>
    void product(const std::string& key, typename Family::Storage& slot, bool mayBeEmpty = false)
    {
        std::string id = slot ? slot->productId() : "";
        value(key, id);
        if (reading())
            slot = id.empty() && mayBeEmpty ? typename Family::Storage() : Family::Factory::instance().create(id);
        if (slot)
            slot->product().describe(*this);
    }

private:
    template <class T>
    void plain(const std::string& key, T& number);
    void element(const std::string& key, const Contents& contents, bool isBlock);
    std::string readQuoted(std::size_t length);

    std::istream* in_ = nullptr;
    std::ostream* out_ = nullptr;
    int depth_ = 0;
};

/// Gives a class with a `describe(ExchangeRecord&)` the two stream operations.
template <class Derived>
struct Described {
    void read(std::istream& in)
    {
        ExchangeRecord record(in);
        static_cast<Derived&>(*this).describe(record);
    }

    void write(std::ostream& out) const
    {
        ExchangeRecord record(out); // a record that writes changes nothing
        const_cast<Derived&>(static_cast<const Derived&>(*this)).describe(record);
    }

    bool operator==(const Described&) const = default;
};

// The number that a text starts with. They throw as std::stoi and std::stof do, but ignore the locale.
int textToInt(const std::string& text);
float textToFloat(const std::string& text);

} // namespace SolverExchange
