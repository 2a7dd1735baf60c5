#pragma once

#include "Ventrix/Attributes/RegionAttribute.h"

#include <array>
#include <memory>
#include <span>
#include <vector>

namespace Ventrix {

/// Owns the attributes of a project, in one list per type. An attribute's index is its position and never changes.
/// The lists being const does not make the attributes const: evaluating a control changes its state.
class AttributeLists {
public:
    /// Every attribute that is added is given `context`.
    explicit AttributeLists(const AttributeContext* context = nullptr) : context_(context) {}

    std::span<const std::unique_ptr<RegionAttribute>> list(RegionAttributeType type) const;
    int count(RegionAttributeType type) const { return static_cast<int>(list(type).size()); }

    /// Null when the type or the index names nothing.
    RegionAttribute* find(RegionAttributeType type, int index) const;
    /// Also null when the attribute is of another class.
    template <class T>
    T* find(int index) const
    {
        return dynamic_cast<T*>(find(T::listType, index));
    }

    /// The attributes of class T, in list order.
    template <class T>
    std::vector<T*> all() const
    {
        std::vector<T*> found;
        for (const auto& attribute : list(T::listType))
            if (auto* typed = dynamic_cast<T*>(attribute.get()))
                found.push_back(typed);
        return found;
    }

    /// Calls `visit(RegionAttribute&)` on every attribute, in type order.
    template <class Visit>
    void forEach(Visit visit) const
    {
        for (const auto& attributes : lists_)
            for (const auto& attribute : attributes)
                visit(*attribute);
    }

    /// Appends an attribute to the list of its type.
    template <class T>
    T& add(std::unique_ptr<T> attribute)
    {
        return static_cast<T&>(append(std::move(attribute)));
    }
    template <class T, class... Arguments>
    T& emplace(Arguments&&... arguments)
    {
        return add(std::make_unique<T>(std::forward<Arguments>(arguments)...));
    }
    /// Returns the first listed attribute that the new one `equals`, dropping the new one; else appends it.
    RegionAttribute& addOrShare(std::unique_ptr<RegionAttribute> attribute);
    /// Lets a new attribute read its settings, then appends it. One that fails to read is not added.
    RegionAttribute& read(std::unique_ptr<RegionAttribute> attribute, std::istream& in, int version);

    /// To be called when all lists are filled; see `RegionAttribute::resolveReferences`.
    void resolveReferences() const;
    void clear();

private:
    RegionAttribute& append(std::unique_ptr<RegionAttribute> attribute);

    const AttributeContext* context_;
    std::array<std::vector<std::unique_ptr<RegionAttribute>>, regionAttributeTypeCount> lists_;
};

} // namespace Ventrix
