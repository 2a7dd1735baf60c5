#include "EntityModel/ModelXml.h"
#include "EntityModel/NameBatch.h"
#include "EntityModel/UpdateManager.h"
#include "Foundation/Text/Strings.h"

#include <fmt/core.h>

#include <unordered_map>

namespace EntityModel {

namespace {

/// Runs `action`, and adds the element's place to its failure.
template <class Action>
decltype(auto) at(const XmlElement& element, const Action& action)
{
    try {
        return action();
    } catch (const ModelError& error) {
        element.fail(error.what());
    } catch (const std::invalid_argument& error) {
        element.fail(error.what());
    }
}

/// The attributes of that name at the shallowest level that has any. Results are reached only by naming their group,
/// or a mistaken input would pass as one.
std::vector<Attribute*> findCandidates(const CompositeAttribute& group, TypeRef name)
{
    std::vector<Attribute*> found;
    for (std::vector<const CompositeAttribute*> level{&group}; found.empty() && !level.empty();) {
        std::vector<const CompositeAttribute*> next;
        for (const CompositeAttribute* composite : level)
            for (const auto& member : composite->attributes()) {
                if (member->getType() == name)
                    found.push_back(member.get());
                if (member->getKind() == Kind::Group && !(member->getDefinition().flags & ReadOnly))
                    next.push_back(member->getComposite());
            }
        level = std::move(next);
    }
    return found;
}

class EntityReader {
public:
    EntityReader(const DataFactory& factory, const Entity* base, EntityUpdater* updater)
        : factory_(factory), base_(base), updater_(updater)
    {
    }

    EntityPtr read(const XmlElement& element)
    {
        // A file of another kind, such as a topology of the suite's servers, is said to be one, not an unknown object.
        if (!factory_.findDefinition(documentName(entityLabel(element.name))))
            element.fail(fmt::format("<{}> is no model or object that this program reads: the file is of another kind",
                                     element.name));
        collectIDs(element);
        EntityPtr root = create(element);
        readGroup(*root, element);
        if (updater_)
            updater_->updateEntityData(*root);
        for (const Reference& reference : references_)
            assign(*reference.attribute, *reference.text, *reference.element);
        return root;
    }

private:
    struct Reference {
        Attribute* attribute;
        const std::string* text;
        const XmlElement* element;
    };

    void collectIDs(const XmlElement& element)
    {
        if (const std::string* id = element.find("id"))
            givenIDs_.insert(*id);
        for (const XmlElement& child : element.children)
            collectIDs(child);
    }

    /// The present label of an entity type, or of an attribute of the group's entity, that the file names.
    std::string entityLabel(const std::string& name) const
    {
        return updater_ ? updater_->updateEntityLabel(documentName(name).getName()) : name;
    }
    std::string attributeLabel(const CompositeAttribute& group, const std::string& name) const
    {
        const Entity* entity =
            group.getKind() == Kind::Entity ? static_cast<const Entity*>(&group) : group.getOwnerEntity();
        if (!updater_ || !entity || name.find('.') != std::string::npos)
            return name;
        return updater_->updateAttributeLabel(*entity, documentName(name).getName());
    }

    /// An entity of a deleted type is not made: its values go to the updater.
    bool moveDeleted(const XmlElement& element)
    {
        const std::string type = documentName(element.name).getName();
        if (!updater_ || !updater_->isDeletedEntityType(type))
            return false;
        for (const auto& [name, text] : element.attributes)
            if (name != "id" && name != "flags")
                updater_->moveAttributeData(type, documentName(name).getName(), text);
        for (const XmlElement& child : element.children)
            if (child.children.empty())
                updater_->moveAttributeData(type, documentName(child.name).getName(),
                                            std::string(Utilities::trim(child.text)));
        return true;
    }

    EntityPtr create(const XmlElement& element)
    {
        const Definition* definition = factory_.findDefinition(documentName(entityLabel(element.name)));
        if (!definition)
            element.fail(fmt::format("<{}> is not a type of object", element.name));
        ID id = element.get("id");
        for (bool isFree = !id.empty(); !isFree; isFree = !givenIDs_.contains(id))
            id = fmt::format("{}-{}", element.name, ++counts_[definition->type]);
        return at(element, [&] { return std::make_unique<Entity>(*definition, id); });
    }

    void readEntity(EntityLink& link, const XmlElement& element)
    {
        if (base_ && element.find("unchanged")) {
            const Entity* original = base_->findEntity(element.require("id"));
            if (!original)
                element.fail(fmt::format("the model has no object \"{}\"", element.require("id")));
            at(element, [&] { link.insert(original->copy()); });
            return;
        }
        if (moveDeleted(element))
            return;
        EntityPtr entity = create(element);
        Entity& read = at(element, [&]() -> Entity& { return link.insert(std::move(entity)); });
        readGroup(read, element);
        if (updater_)
            updater_->updateEntityData(read);
    }

    void readGroup(CompositeAttribute& group, const XmlElement& element)
    {
        const bool isEntity = group.getKind() == Kind::Entity;
        readFlags(group, element);
        for (const auto& [name, text] : element.attributes)
            if (name != "flags" && !(isEntity && name == "id"))
                readValue(resolve(group, attributeLabel(group, name), element), text, element);
        if (!Utilities::trim(element.text).empty())
            readValue(group, element.text, element);

        for (const XmlElement& child : element.children) {
            const std::string label = attributeLabel(group, child.name);
            const TypeRef name = documentName(label);
            const TypeRef type = documentName(entityLabel(child.name));
            // Added attributes are written in the entity, or in the group of it that holds them.
            if (child.name == Element::genericAttribute && group.getKind() != Kind::Counted)
                readGeneric(group, child);
            else if (Attribute* member = group.findMember(name))
                readAttribute(*member, child);
            else if (EntityLink* link = factory_.isEntity(type) ? firstLinkFor(group, type) : nullptr)
                readEntity(*link, child);
            else if (!moveDeleted(child))
                readAttribute(resolve(group, label, child), child);
        }
    }

    static EntityLink* firstLinkFor(const CompositeAttribute& group, TypeRef type)
    {
        const std::vector<EntityLink*> links = group.getAvailableEntityLinks(type);
        return links.empty() ? nullptr : links.front();
    }

    Attribute& resolve(CompositeAttribute& group, const std::string& name, const XmlElement& element) const
    {
        Attribute* attribute = &group;
        for (const TypeRef step : documentPath(name)) {
            const bool hasMembers = attribute->getKind() == Kind::Group || attribute->getKind() == Kind::Entity;
            const auto found =
                hasMembers ? findCandidates(*attribute->getComposite(), step) : std::vector<Attribute*>();
            if (found.empty())
                element.fail(fmt::format("{} {} \"{}\"", group.describe(),
                                         factory_.isEntity(step) ? "cannot hold a" : "has no", name));
            if (found.size() > 1)
                element.fail(fmt::format("\"{}\" could be {} or {} of {}; name its group", name,
                                         found[0]->getPath().toString(), found[1]->getPath().toString(),
                                         found[0]->getOwnerEntity()->describe()));
            attribute = found[0];
        }
        return *attribute;
    }

    void readAttribute(Attribute& attribute, const XmlElement& element)
    {
        if (attribute.getKind() == Kind::Group)
            return readGroup(*attribute.getComposite(), element);
        element.allowOnly({"flags", attribute.getDefinition().isOwning() ? "" : "unset"});
        readFlags(attribute, element);

        if (attribute.getDefinition().isOwning()) {
            element.refuseText();
            for (const XmlElement& child : element.children)
                readEntity(*attribute.getLink(), child);
        } else if (attribute.getKind() == Kind::Counted) {
            readItems(*attribute.getComposite(), element);
        } else {
            readLeaf(attribute, element);
        }
    }

    void readLeaf(Attribute& attribute, const XmlElement& element)
    {
        if (!element.children.empty())
            element.children[0].fail(fmt::format("{} has no \"{}\"", attribute.describe(), element.children[0].name));
        if (element.find("unset")) // it is there for its flags
            element.refuseText();
        else
            readValue(attribute, element.text, element);
    }

    void readItems(CompositeAttribute& counted, const XmlElement& element)
    {
        element.refuseText();
        const TypeRef item = counted.getDefinition().members.front().type;
        assign(counted, std::to_string(element.children.size()), element);
        for (std::size_t i = 0; const XmlElement& child : element.children) {
            if (documentName(child.name) != item)
                child.fail(
                    fmt::format("{} holds <{}>, not <{}>", counted.describe(), item.getElementName(), child.name));
            readGroup(*counted.attributes()[i++]->getComposite(), child);
        }
    }

    void readGeneric(CompositeAttribute& group, const XmlElement& element)
    {
        Entity& entity = group.getKind() == Kind::Entity ? static_cast<Entity&>(group) : *group.getOwnerEntity();
        element.allowOnly({"name", "kind", "unit", "flags", "unset"});
        const TypeRef name = documentName(element.require("name"));
        const std::optional<Kind> kind = findKind(element.get("kind", "text"));
        if (!kind)
            element.fail(fmt::format("\"{}\" is not a kind of attribute", element.get("kind")));
        Attribute& attribute = at(element, [&]() -> Attribute& {
            return entity.addGenericAttribute(group.getPath(), name, *kind, element.get("unit"));
        });
        readFlags(attribute, element);
        readLeaf(attribute, element);
    }

    static void readFlags(Attribute& attribute, const XmlElement& element)
    {
        if (const std::string* flags = element.find("flags"))
            at(element, [&] { attribute.setOwnFlags(parseFlags(*flags)); });
    }

    void readValue(Attribute& attribute, const std::string& text, const XmlElement& element)
    {
        if (attribute.getKind() == Kind::Group || attribute.getKind() == Kind::Entity) {
            Attribute* value = attribute.getComposite()->findMember(Value_t);
            if (!value)
                element.fail(
                    fmt::format("{} takes no value, but has \"{}\"", attribute.describe(), Utilities::trim(text)));
            readValue(*value, text, element);
        } else if (attribute.getDefinition().isReferring()) {
            references_.push_back({&attribute, &text, &element}); // its targets may come later
        } else if (const Entity* owner = updater_ ? attribute.getOwnerEntity() : nullptr) {
            assign(attribute, updater_->updateAttributeValue(*owner, attribute, text), element);
        } else {
            assign(attribute, text, element);
        }
    }

    static void assign(Attribute& attribute, std::string_view text, const XmlElement& element)
    {
        if (attribute.isSet())
            element.fail(attribute.describe() + " is given twice");
        at(element, [&] { attribute.setValue(text); });
    }

    const DataFactory& factory_;
    const Entity* base_;
    EntityUpdater* updater_;
    std::unordered_set<std::string_view> givenIDs_;
    std::unordered_map<TypeRef, long long> counts_;
    std::vector<Reference> references_;
};

} // namespace

EntityPtr readEntityTree(const DataFactory& factory, const XmlElement& element, const Entity* base,
                         EntityUpdater* updater)
{
    return EntityReader(factory, base, updater).read(element);
}

} // namespace EntityModel
