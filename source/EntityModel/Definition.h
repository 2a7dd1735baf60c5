#pragma once

#include "EntityModel/TypeRef.h"
#include "EntityModel/Units.h"

#include <limits>
#include <optional>
#include <variant>

namespace EntityModel {

enum class Kind : std::uint8_t {
    Text,
    Password,
    YesNo,
    Integer,
    Number,
    Choice,
    Date,   ///< "2024-03-31"
    Colour, ///< "#1f77b4"
    FileName,
    Curve, ///< "x,y,x,y,... <unit,unit>"
    Group,
    Counted, ///< a number of like groups; its value is their count
    Link,    ///< owns at most one entity
    List,    ///< owns any number
    Reference,
    References,
    Entity
};

/// The element that declares the kind in a definition file.
std::string_view kindName(Kind kind);
std::optional<Kind> findKind(std::string_view name);

/// The flags of a group hold for all that is in it.
enum Flag : std::uint8_t {
    Hidden = 1,   ///< not shown to the user
    ReadOnly = 2, ///< `EntityEditor` refuses to change it; results are so
    Derived = 4,  ///< the same, for a value that a calculator makes from others
    Needed = 8    ///< a number that the solve takes: an edit may not empty it, and the checks report it emptied
};
using Flags = std::uint8_t;

struct CurvePoint {
    double x = 0;
    double y = 0;

    bool operator==(const CurvePoint&) const = default;
};
using Curve = std::vector<CurvePoint>;

/// Undefined, or the value in SI units. A reference holds its IDs, with blanks between them.
using Value = std::variant<std::monostate, bool, std::int64_t, double, TypeRef, std::string, Curve>;

/// Of a needed value that its entity needs only while another of its values is, or is not, a given one: a board's
/// width, which a polygon board goes without.
struct NeededWhen {
    AttributePath member; ///< from the entity, each step a member of the one before
    Value value;
    bool equal = true;  ///< false: needed while the member holds any other value
    std::string reason; ///< why, as a refusal says it after "as": "its Shape is not Polygon"
};

/// What the definition files say of an entity type or of one attribute.
struct Definition {
    TypeRef type;
    Kind kind = Kind::Text;
    Flags flags = 0;
    std::string description;
    Value defaultValue;
    const Unit* unit = nullptr;                                ///< of a number written without one, and of a curve's y
    const Unit* xUnit = nullptr;                               ///< of a curve's x
    double minimum = -std::numeric_limits<double>::infinity(); ///< SI
    double maximum = std::numeric_limits<double>::infinity();
    bool excludesMinimum = false;
    std::vector<TypeRef> options;    ///< the choices, or the entity types that a link may hold
    std::vector<Definition> members; ///< a counted group has one: the group that it repeats
    /// Of a derived text: how its value is made from others of its entity while it is not set. Literal text, then an
    /// attribute's name between '%' signs for its text, or alternatives between them, "%A|B%", for the first that is
    /// defined: "Rack %Row%%A|B%". Empty for none.
    std::string derivation;
    /// Of a needed value: when its entity needs it; none for always.
    std::optional<NeededWhen> neededWhen;

    bool allows(TypeRef option) const;
    bool isComposite() const { return kind == Kind::Group || kind == Kind::Counted || kind == Kind::Entity; }
    bool isOwning() const { return kind == Kind::Link || kind == Kind::List; }
    bool isReferring() const { return kind == Kind::Reference || kind == Kind::References; }
    bool holdsOneEntity() const { return kind == Kind::Link || kind == Kind::Reference; }
};

} // namespace EntityModel
