#include "EquipmentEditor/MaterialDefaultSetter.h"

#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"

#include <filesystem>

namespace RoomConstructor {

using namespace EntityModel;

namespace {
const TypeRef MaterialLink_t("MaterialLink");
const TypeRef Material_t("Material");
} // namespace

Entity* MaterialDefaultSetter::modelMaterial(Entity& root) const
{
    for (const std::string& folder : folders_) {
        const std::string file = folder + "/Defaults/Material.xml";
        if (!std::filesystem::is_regular_file(file))
            continue;
        std::vector<EntityPtr> loaded = EntityLoader(*EntityEditor::getDataFactory()).loadModels(file);
        if (loaded.empty() || !loaded.front()->is(Material_t))
            throw ModelError(file + " holds no material");
        for (Entity* material : root.getOwnedChildEntitiesOfType(Material_t))
            if (material->getName() == loaded.front()->getName())
                return material;
        return &EntityEditor::addEntity(root, {}, loaded.front()->duplicate());
    }
    return nullptr;
}

void MaterialDefaultSetter::setDefaults(Entity& added)
{
    Entity* material = nullptr;
    for (Entity* entity : added.getSubtree()) {
        const Attribute* link = entity->findAttribute(MaterialLink_t);
        if (!link || !link->getLink() || link->getLink()->getEntity())
            continue;
        if (!material && !(material = modelMaterial(added.getRootOwner())))
            return; // no library has a default material
        EntityEditor::setValue(*entity, AttributePath(MaterialLink_t.getName()), material->getID());
    }
}

} // namespace RoomConstructor
