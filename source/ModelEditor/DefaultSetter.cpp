#include "ModelEditor/DefaultSetter.h"

namespace DavoroDED {

namespace {
std::vector<std::unique_ptr<DefaultSetter>>& registry()
{
    static std::vector<std::unique_ptr<DefaultSetter>> setters;
    return setters;
}
} // namespace

void DefaultSetters::registerDefaultSetter(DefaultSetter* setter)
{
    registry().emplace_back(setter);
}

void DefaultSetters::apply(EntityModel::Entity& added)
{
    for (const auto& setter : registry())
        setter->setDefaults(added);
}

std::size_t DefaultSetters::count()
{
    return registry().size();
}

void DefaultSetters::clear()
{
    registry().clear();
}

} // namespace DavoroDED
