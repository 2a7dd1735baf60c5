#pragma once

#include <algorithm>
#include <vector>

namespace RayTracing {

/// One sparse row of factors between surfaces, ascending by key. A key that is missing reads as 0.
class FactorMap {
public:
    struct Entry {
        int key;
        double value;

        bool operator==(const Entry&) const = default;
    };

    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    double operator[](int key) const
    {
        const auto found = std::ranges::lower_bound(entries_, key, {}, &Entry::key);
        return found != entries_.end() && found->key == key ? found->value : 0;
    }

    /// Takes constant time while the keys come in ascending order.
    void set(int key, double value)
    {
        if (entries_.empty() || entries_.back().key < key)
            return entries_.push_back({key, value});
        const auto place = std::ranges::lower_bound(entries_, key, {}, &Entry::key);
        if (place->key == key)
            place->value = value;
        else
            entries_.insert(place, {key, value});
    }

    double sum() const
    {
        double total = 0;
        for (const Entry& entry : entries_)
            total += entry.value;
        return total;
    }

    /// Multiplies each value by `factorOf(key)`.
    template <class FactorOf>
    void scale(FactorOf factorOf)
    {
        for (Entry& entry : entries_)
            entry.value *= factorOf(entry.key);
    }

    bool operator==(const FactorMap&) const = default;

private:
    std::vector<Entry> entries_;
};

} // namespace RayTracing
