#include "EntityModel/ModelDelta.h"

#include "EntityModel/ModelXml.h"
#include "EntityModel/UndoStack.h"

namespace EntityModel {

ModelDelta::ModelDelta(const Entity& root, std::unordered_set<ID> changed) : empty_(changed.empty())
{
    for (const ID& id : std::vector(changed.begin(), changed.end()))
        for (const Entity* entity = root.findEntity(id); entity; entity = entity->getOwnerEntity())
            changed.insert(entity->getID());

    XmlWriter xml;
    xml.open(Element::delta);
    if (!empty_) {
        openEntityTree(xml, root, {}, &changed);
        xml.close();
    }
    xml.close();
    xml_ = xml.take();
}

ModelDelta ModelDelta::between(const Entity& before, const Entity& after)
{
    std::unordered_set<ID> changed;
    std::vector<Change> changes;
    const auto change = [&](const Entity& entity, const char* what) {
        changes.push_back({entity.getID(), entity.getType().getName(), entity.getName(), what});
    };
    for (const Entity* entity : after.getSubtree())
        if (const Entity* old = before.findEntity(entity->getID()); !old || !old->hasSameContent(*entity)) {
            changed.insert(entity->getID());
            change(*entity, old ? "Changed" : "Added");
        }
    for (const Entity* entity : before.getSubtree())
        if (!after.findEntity(entity->getID()))
            change(*entity, "Removed");
    ModelDelta delta(after, std::move(changed));
    delta.changes_ = std::move(changes);
    return delta;
}

ModelDelta ModelDelta::load(const std::string& path)
{
    ModelDelta delta;
    delta.name_ = path;
    delta.xml_ = readPlainOrZipped(path);
    const XmlElement document = parseXml(delta.xml_, path);
    if (document.name != Element::delta || document.children.size() > 1)
        document.fail("this is not a file of model changes");
    delta.empty_ = document.children.empty();
    return delta;
}

void ModelDelta::save(const std::string& path) const
{
    writeModelFile(xml_, path, {.zipped = false});
}

void ModelDelta::apply(Entity& root, const DataFactory& factory, std::string stepName) const
{
    if (empty_)
        return;
    const XmlElement document = parseXml(xml_, name_);
    if (document.children[0].get("id") != root.getID())
        document.fail("these are the changes of another model");
    EntityPtr result = readEntityTree(factory, document.children[0], &root);
    result->checkReferences();

    const UndoStackOpener step(root, std::move(stepName));
    root.exchangeModel(std::move(result));
}

} // namespace EntityModel
