#pragma once

#include "EntityModel/Entity.h"

#include <memory>
#include <vector>

namespace DavoroDED {

/// Fills in what a new entity lacks once it is in its model, within the undo step that added it.
class DefaultSetter {
public:
    virtual ~DefaultSetter() = default;
    virtual void setDefaults(EntityModel::Entity& added) = 0;
};

/// The setters that the editor applies, in the order of registration; it keeps them.
class DefaultSetters {
public:
    static void registerDefaultSetter(DefaultSetter* setter);
    static void apply(EntityModel::Entity& added);
    static std::size_t count();
    static void clear();
};

} // namespace DavoroDED
