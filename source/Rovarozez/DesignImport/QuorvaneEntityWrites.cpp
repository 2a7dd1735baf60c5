#include "Rovarozez/DesignImport/QuorvaneEntityWrites.h"

#include "EntityModel/EntityEditor.h"

#include <stdexcept>

namespace Quorvane {

using namespace EntityModel;

namespace {

RefusalObserver& observer()
{
    static RefusalObserver current;
    return current;
}

void report(bool written, const Entity& entity, const AttributePath& path)
{
    if (!written && observer())
        observer()(entity, path);
}

} // namespace

RefusalObservation::RefusalObservation(RefusalObserver observing) : previous_(std::move(observer()))
{
    observer() = std::move(observing);
}

RefusalObservation::~RefusalObservation()
{
    observer() = std::move(previous_);
}

Entity* createEntity(TypeRef type, Entity* parent, const AttributePath& list)
{
    if (!parent)
        return nullptr;
    try {
        return &EntityEditor::createEntity(type, *parent, list);
    } catch (const std::exception&) {
        report(false, *parent, list);
        return nullptr;
    }
}

void setText(Entity& entity, const AttributePath& path, std::string_view text)
{
    report(EntityEditor::setValueNoThrow(entity, path, text), entity, path);
}

void setChoice(Entity& entity, const AttributePath& path, TypeRef choice)
{
    report(EntityEditor::setValueNoThrow(entity, path, choice), entity, path);
}

void setNumber(Entity& entity, const AttributePath& path, double value)
{
    report(EntityEditor::setSIValueNoThrow(entity, path, value), entity, path);
}

void setInteger(Entity& entity, const AttributePath& path, long long value)
{
    report(EntityEditor::setValueNoThrow(entity, path, std::to_string(value)), entity, path);
}

void setValueOrThrow(Entity& entity, const AttributePath& path, std::string_view text)
{
    try {
        EntityEditor::setValue(entity, path, text);
    } catch (const std::exception& error) {
        throw std::runtime_error(error.what());
    }
}

AttributePath itemPath(const AttributePath& list, std::size_t index)
{
    return list / AttributePath(TypeRef(std::to_string(index + 1)));
}

} // namespace Quorvane
