#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace EntityModel {

/// An interned name: of an entity type, an attribute or a choice, or of all three. Blanks and underscores are the
/// same, so "Unique ID" is "Unique_ID". The names that code uses are constants in Types.h.
class TypeRef {
public:
    enum class Index : std::uint32_t {};

    /// The empty name.
    constexpr TypeRef() = default;
    constexpr explicit TypeRef(Index index) : index_(index) {}
    explicit TypeRef(std::string_view name);

    /// With blanks: "Unique ID".
    const std::string& getName() const;
    /// What a user reads: the label that a definition gives the name where the name itself is no user's word
    /// ("MaterialLink" is "Material"), else the name.
    const std::string& getLabel() const;
    /// With underscores, as in a file: "Unique_ID".
    std::string getElementName() const;

    constexpr bool empty() const { return index_ == Index{}; }
    constexpr Index index() const { return index_; }
    /// The order is that of first use, not of the alphabet.
    constexpr auto operator<=>(const TypeRef&) const = default;

private:
    Index index_{};
};

/// Gives a name its label, the same for every type and attribute of that name. Throws `std::invalid_argument` for a
/// second, different label of the name.
void setLabel(TypeRef name, std::string_view label);

/// The way from an entity to one of its attributes: `Transient_t / Time_Varying_t`, or "Transient.Time Varying".
/// Groups on the way may be left out. A number picks an item of a counted group or of a list, counting from 1.
class AttributePath {
public:
    AttributePath() = default;
    AttributePath(TypeRef type) : steps_{type} {}
    AttributePath(std::string_view text);
    AttributePath(const std::string& text) : AttributePath(std::string_view(text)) {}
    AttributePath(const char* text) : AttributePath(std::string_view(text)) {}

    std::string toString(char separator = '.') const;

    bool empty() const { return steps_.empty(); }
    auto begin() const { return steps_.begin(); }
    auto end() const { return steps_.end(); }
    bool endsWith(TypeRef type) const { return !empty() && steps_.back() == type; }
    void removeLast() { steps_.pop_back(); }
    AttributePath& operator/=(const AttributePath& rest);

    auto operator<=>(const AttributePath&) const = default;

private:
    std::vector<TypeRef> steps_;
};

inline AttributePath operator/(AttributePath path, const AttributePath& rest)
{
    return path /= rest;
}

} // namespace EntityModel

template <>
struct std::hash<EntityModel::TypeRef> {
    std::size_t operator()(EntityModel::TypeRef type) const { return static_cast<std::size_t>(type.index()); }
};
