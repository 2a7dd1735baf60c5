// The store's options, custom properties and permissions applied to a model.

#include "EntityModel/EntityEditor.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "Stowhaven/ModelStorePermissions.h"
#include "Stowhaven/Room/RoomTypes.h"
#include "Stowhaven/Upload/ModelDatabaseImporter.h"

#include <map>
#include <optional>

namespace ModelServer {

using namespace EntityModel;

namespace {

const TypeRef Power_Budget_t("Power Budget"), PowerBudgets_t("PowerBudgets"), Description_t("Description"),
    Custom_Installation_Status_t("Custom Installation Status");

std::vector<QJsonObject> active(const QJsonArray& entries)
{
    std::vector<QJsonObject> kept;
    for (const QJsonValue& entry : entries)
        if (!entry.toObject().value("Deleted").toBool())
            kept.push_back(entry.toObject());
    return kept;
}

/// As many entities in the list as the store has entries: new ones at the end, surplus ones from the front.
Entities matchCount(Entity& model, TypeRef type, TypeRef list, std::size_t wanted)
{
    Entities entities = getLinkedEntities(&model, list);
    while (entities.size() < wanted)
        entities.push_back(&EntityEditor::createEntity(type, model, list));
    while (entities.size() > wanted) {
        entities.front()->setOwnFlags(entities.front()->getOwnFlags() & ~ReadOnly);
        EntityEditor::deleteEntity(*entities.front());
        entities.erase(entities.begin());
    }
    return entities;
}

/// The store's types are the store's to change: the model shows them read-only, and takes the store's values.
class StoreOwned {
public:
    explicit StoreOwned(Entity& entity) : entity_(entity) { entity_.setOwnFlags(entity_.getOwnFlags() & ~ReadOnly); }
    StoreOwned(const StoreOwned&) = delete;
    StoreOwned& operator=(const StoreOwned&) = delete;
    ~StoreOwned() { entity_.setOwnFlags(entity_.getOwnFlags() | ReadOnly); }

private:
    Entity& entity_;
};

/// "255:0:0" of the store's [255, 0, 0].
QString colourText(const QJsonValue& colour)
{
    QStringList parts;
    for (const QJsonValue& component : colour.toArray())
        parts << QString::number(component.toInt());
    return parts.join(':');
}

bool setText(Entity& entity, TypeRef attribute, const QString& value)
{
    const std::string text = value.toStdString();
    if (getStringValue(&entity, attribute) == text)
        return false;
    return EntityEditor::setValueNoThrow(entity, attribute, text);
}

} // namespace

bool ModelDatabaseImporter::updateModelStoreOptions(Entity* model, QString& error)
{
    QJsonObject options;
    if (!model || !client_ || !client_->getModelServerOptions(options, error))
        return false;
    // One undo step: what the store's options changed is taken back whole, not one value at a time.
    UndoStackOpener step(*model, "Model Store Options");

    const std::vector<QJsonObject> statuses = active(options.value("Installation Status Types").toArray());
    const Entities types = matchCount(*model, Installation_Status_Type_t, Installation_Status_Types_t, statuses.size());
    std::map<std::string, const Entity*> byId;
    QStringList names;
    bool changed = false;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        const StoreOwned owned(*types[i]);
        changed |= setText(*types[i], Name_t, statuses[i].value("Name").toString());
        changed |= setText(*types[i], Behaviour_t, statuses[i].value("Behaviour").toString());
        changed |= setText(*types[i], Status_ID_t, statuses[i].value("Status_ID").toString());
        // A new colour alone leaves the items' statuses as they are.
        setText(*types[i], Colour_t, colourText(statuses[i].value("Colour")));
        byId[statuses[i].value("Status_ID").toString().toStdString()] = types[i];
        names << statuses[i].value("Name").toString();
    }
    if (Attribute* custom = model->findAttribute(Custom_Installation_Status_t))
        custom->setValue(names.join(",").toStdString());
    if (changed)
        for (Entity* item : model->getSubtree()) {
            if (!item->findAttribute(Installation_Status_ID_t))
                continue;
            const auto type = byId.find(getStringValue(item, Installation_Status_ID_t));
            if (type == byId.end()) {
                // A type that the store no longer has: the item's status is what its behaviour is.
                if (const std::string behaviour = getStringValue(item, Installation_Status_Behaviour_t);
                    !behaviour.empty())
                    EntityEditor::setValueNoThrow(*item, Installation_Status_t, behaviour);
                continue;
            }
            EntityEditor::setValueNoThrow(*item, Installation_Status_t, getStringValue(type->second, Name_t));
            EntityEditor::setValueNoThrow(*item, Installation_Status_Behaviour_t,
                                          getStringValue(type->second, Behaviour_t));
        }

    // The list of budgets is hidden by its definition (the store edits it), so it is given no hidden rule here.
    if (model->findAttribute(PowerBudgets_t)) {
        std::map<std::string, std::string> oldIds;
        for (const Entity* budget : getLinkedEntities(model, PowerBudgets_t))
            oldIds[getStringValue(budget, Name_t)] = getStringValue(budget, Budget_ID_t);
        const std::vector<QJsonObject> budgets = active(options.value("Power_Budgets").toArray());
        const Entities entities = matchCount(*model, Power_Budget_t, PowerBudgets_t, budgets.size());
        std::map<std::string, const Entity*> budgetById;
        bool budgetsChanged = false;
        for (std::size_t i = 0; i < budgets.size(); ++i) {
            budgetsChanged |= setText(*entities[i], Name_t, budgets[i].value("Name").toString());
            budgetsChanged |= setText(*entities[i], Description_t, budgets[i].value("Description").toString());
            budgetsChanged |= setText(*entities[i], Budget_ID_t, budgets[i].value("Budget_ID").toString());
            const QJsonValue share = budgets[i].value("Utilisation");
            budgetsChanged |= EntityEditor::setSIValueNoThrow(
                *entities[i], Budget_Utilisation_t, share.isDouble() ? share.toDouble() : share.toString().toDouble());
            budgetById[budgets[i].value("Budget_ID").toString().toStdString()] = entities[i];
        }
        if (budgetsChanged)
            for (Entity* item : model->getSubtree())
                if (item->is(IT_Equipment_t) || item->is(Cabinet_t) || item->is(Cage_t)) {
                    const auto id = oldIds.find(getStringValue(item, Budget_Definition_t));
                    const auto budget = id == oldIds.end() ? budgetById.end() : budgetById.find(id->second);
                    if (budget != budgetById.end())
                        EntityEditor::setValueNoThrow(*item, Budget_Definition_t,
                                                      getStringValue(budget->second, Name_t));
                }
    }
    return true;
}

namespace {

/// An added attribute as it was before the store's properties were applied again.
struct FormerAttribute {
    AttributePath group;
    Kind kind;
    std::string unit;
    std::optional<std::string> text; ///< as saved; none while unset
};

} // namespace

void ModelDatabaseImporter::collectGeneric(const CompositeAttribute& group, const AttributePath& path,
                                           GenericAttributes& found)
{
    for (const auto& member : group.attributes())
        if (member->isGeneric())
            found.emplace_back(path, member.get());
        else if (member->getKind() == Kind::Group)
            collectGeneric(*member->getComposite(), path / member->getType(), found);
}

bool ModelDatabaseImporter::updateCustomAttributes(Entity* model, QString& error)
{
    QJsonArray properties;
    if (!model || !client_ || !client_->getModelServerCustomProperties(properties, error))
        return false;
    // Every added attribute goes first, so that what the store no longer names goes too. One that the store names
    // again keeps its kind and value, also when it moves into a group ("Group") from where older files had it.
    std::map<std::pair<Entity*, std::string>, FormerAttribute> former;
    for (Entity* entity : model->getSubtree()) {
        GenericAttributes generic;
        collectGeneric(*entity, {}, generic);
        for (const auto& [group, attribute] : generic) {
            FormerAttribute kept{group, attribute->getKind(), std::string(attribute->getDefinition().unit->symbol),
                                 std::nullopt};
            if (attribute->isSet())
                kept.text = attribute->toFileText();
            const TypeRef name = attribute->getType();
            former.insert_or_assign({entity, name.getName()}, std::move(kept));
            entity->removeGenericAttribute(group, name);
        }
    }
    const auto place = [](Entity& entity, const AttributePath& group, TypeRef name, const FormerAttribute* before) {
        Attribute& added = before ? entity.addGenericAttribute(group, name, before->kind, before->unit)
                                  : entity.addGenericAttribute(group, name, Kind::Text);
        if (before && before->text)
            added.setValue(*before->text);
    };
    QStringList refused;
    for (const QJsonValue& value : properties) {
        const QJsonObject property = value.toObject();
        const TypeRef type(property.value("EntityType").toString().toStdString());
        const TypeRef name(property.value("Name").toString().toStdString());
        const AttributePath group(property.value("Group").toString().toStdString());
        const bool deleted = property.value("Deleted").toBool();
        if (type.empty() || name.empty())
            continue;
        for (Entity* entity : model->getSubtree()) {
            if (!entity->is(type))
                continue;
            const auto before = former.find({entity, name.getName()});
            const FormerAttribute* was = before == former.end() ? nullptr : &before->second;
            try {
                Attribute* existing = entity->genericAttributeGroup(group).findMember(name);
                if (deleted) {
                    if (existing && existing->isGeneric())
                        entity->removeGenericAttribute(group, name);
                } else if (!existing)
                    place(*entity, group, name, was);
            } catch (const ModelError& failure) {
                refused << QString::fromStdString(entity->describe() + ": " + failure.what());
                // A property that the store still names, but that cannot go where the store says, keeps its value
                // where it was.
                if (was && !deleted && !entity->genericAttributeGroup(was->group).findMember(name))
                    place(*entity, was->group, name, was);
            }
        }
    }
    if (!refused.isEmpty())
        error = "The store's custom properties cannot be added to " + refused.join("; ");
    return true;
}

bool ModelDatabaseImporter::updatePermissions(const QString& modelId, Entity* model, QString& error)
{
    QStringList readOnly, readWrite;
    bool restricted = false;
    // Protection that cannot be read stays as it is: unlocking every cabinet would open them all to anyone.
    if (!model || !client_ || !client_->getCabinetPermissions(modelId, readOnly, readWrite, restricted, error))
        return false;
    ModelStorePermissions permissions(restricted ? ModelStorePermissions::Hidden : ModelStorePermissions::ReadWrite);
    for (const QString& cabinet : readOnly)
        permissions.setCabinetPermission(cabinet.toStdString(), ModelStorePermissions::ReadOnly);
    for (const QString& cabinet : readWrite)
        permissions.setCabinetPermission(cabinet.toStdString(), ModelStorePermissions::ReadWrite);
    permissions.applyPermissions(model);
    return true;
}

} // namespace ModelServer
