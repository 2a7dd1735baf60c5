#pragma once

#include "Ventrix/Regions/RegionTypes.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace CFDGenerator {

/// A 64-bit FNV-1a hash, the same in every process: it tells whether data have changed, not who changed them.
class Fingerprint {
public:
    Fingerprint& add(std::string_view text) { return addValues(std::span(text)); }

    template <class T>
    Fingerprint& addValues(std::span<T> values)
    {
        const std::uint64_t count = values.size();
        addBytes(std::as_bytes(std::span(&count, 1)));
        addBytes(std::as_bytes(values));
        return *this;
    }

    std::uint64_t value() const { return hash_; }

private:
    void addBytes(std::span<const std::byte> bytes)
    {
        for (const std::byte byte : bytes)
            hash_ = (hash_ ^ std::to_integer<std::uint64_t>(byte)) * 0x100000001b3;
    }

    std::uint64_t hash_ = 0xcbf29ce484222325;
};

/// The identifier that the regions of an entity carry, from the entity's ID. It ties a store to its model.
inline Ventrix::RegionId regionIdOf(std::string_view entityId)
{
    constexpr std::uint64_t mask = 0x7fffffff; // negative ones are the case builder's own
    const std::uint64_t hash = Fingerprint().add(entityId).value();
    return {static_cast<int>(hash >> 32 & mask), static_cast<int>(hash & mask)};
}

} // namespace CFDGenerator
