#include "EntityModel/EntityFetcher.h"
#include "EntityModel/ModelXml.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Text/Numbers.h"
#include "Foundation/Zip/OutputFile.h"
#include "Foundation/Zip/ZipArchive.h"

namespace EntityModel {

namespace {

class EntityWriter {
public:
    EntityWriter(XmlWriter& xml, const Entity& root, const std::unordered_set<ID>* changed, std::string_view product)
        : xml_(xml), root_(root), changed_(changed), product_(product)
    {
    }

    void open(const Entity& entity, std::string_view attributes = {})
    {
        xml_.open(entity.getType().getElementName(),
                  xmlAttribute("id", entity.getID()).append(attributes).append(flagsOf(entity)));
        writeMembers(entity);
    }

private:
    static std::string flagsOf(const Attribute& attribute)
    {
        const Flags flags = attribute.getOwnFlags();
        return flags == attribute.getDefinition().flags ? "" : xmlAttribute("flags", formatFlags(flags));
    }

    void writeMembers(const CompositeAttribute& group)
    {
        for (const auto& member : group.attributes()) {
            if (const CompositeAttribute* inner = member->getComposite())
                writeGroup(*inner, group.getKind() == Kind::Counted);
            else if (member->getDefinition().isOwning())
                writeChildren(*member->getLink(), group);
            else
                writeLeaf(*member);
        }
    }

    void writeGroup(const CompositeAttribute& group, bool isItem)
    {
        const std::string flags = flagsOf(group);
        xml_.open(group.getType().getElementName(), flags);
        writeMembers(group);
        if (isItem || !flags.empty())
            xml_.close();
        else
            xml_.closeOrDrop();
    }

    void writeLeaf(const Attribute& attribute)
    {
        if (!product_.empty() && attribute.getType() == Last_Modified_in_t && attribute.getOwnerEntity() == &root_) {
            // The product that saves the model is the one that last modified it.
            xml_.leaf(attribute.getType().getElementName(), std::string(product_), flagsOf(attribute));
            return;
        }
        std::string properties = flagsOf(attribute);
        if (!attribute.isSet()) {
            if (properties.empty() && !attribute.isGeneric())
                return;
            properties += xmlAttribute("unset", "yes");
        }
        if (const EntityLink* link = attribute.getLink())
            link->checkLeadsInto(root_);

        std::string name = attribute.getType().getElementName();
        if (attribute.isGeneric()) {
            const std::string_view unit = attribute.getDefinition().unit->symbol;
            name = Element::genericAttribute;
            properties = xmlAttribute("name", attribute.getType().getName()) +
                         xmlAttribute("kind", kindName(attribute.getKind())) +
                         (unit.empty() ? "" : xmlAttribute("unit", unit)) + properties;
        }
        xml_.leaf(name, attribute.isSet() ? attribute.toFileText() : "", properties);
    }

    /// The link's own element is left out when a reader would choose this link without it.
    void writeChildren(const EntityLink& link, const CompositeAttribute& group)
    {
        const std::string flags = flagsOf(link);
        bool isNamed = !flags.empty();
        if (link.size() > 0)
            for (const TypeRef type : link.getDefinition().options)
                isNamed |= group.findMember(type) || group.getAvailableEntityLinks(type).front() != &link;

        if (isNamed)
            xml_.open(link.getType().getElementName(), flags);
        for (const Entity* child : link.getEntities()) {
            if (!changed_ || changed_->contains(child->getID()))
                open(*child);
            else
                xml_.open(child->getType().getElementName(),
                          xmlAttribute("id", child->getID()) + xmlAttribute("unchanged", "yes"));
            xml_.close();
        }
        if (isNamed)
            xml_.close();
    }

    XmlWriter& xml_;
    const Entity& root_;
    const std::unordered_set<ID>* changed_;
    std::string_view product_;
};

bool hasZippedExtension(const std::string& path)
{
    for (const ProjectFlags type : {ProjectFlags::Room, ProjectFlags::Cabinet, ProjectFlags::Equipment})
        if (FileSystem::Path::getExtension(path) == ApplicationType::getFileExtension(type))
            return true;
    return false;
}

} // namespace

void openEntityTree(XmlWriter& xml, const Entity& root, std::string_view attributes,
                    const std::unordered_set<ID>* changed, std::string_view product)
{
    EntityWriter(xml, root, changed, product).open(root, attributes);
}

std::string fileHeader(const DataFactory& factory)
{
    return xmlAttribute("version", Utilities::toText(factory.getFileVersion() > 0 ? factory.getFileVersion()
                                                                                  : factory.getVersion())) +
           (factory.getLabel().empty() ? "" : xmlAttribute("application", factory.getLabel()));
}

void writeModelFile(std::string xml, const std::string& path, const SaveOptions& options)
{
    using namespace FileSystem;
    if (options.password.empty() && !options.zipped.value_or(hasZippedExtension(path))) {
        OutputFile file(path);
        // Committed also after a failed write, which then fails and keeps the system's reason.
        const bool written = static_cast<bool>(file << xml);
        if (!file.tryCommit() || !written) {
            const std::string reason = file.failureReason();
            throw ModelError(path + ": the file cannot be written" + (reason.empty() ? "" : ". " + reason));
        }
        return;
    }
    ZipArchive archive(path, ZipArchive::OpenMode::Create);
    if (!archive.addData("model.xml", std::move(xml), options.password) || !archive.close()) {
        archive.discard();
        throw ModelError(path + ": the file cannot be written: " + archive.error());
    }
}

std::string EntitySaver::toXml(const Entity& root) const
{
    XmlWriter xml;
    openEntityTree(xml, root, fileHeader(factory_), nullptr, factory_.getProductName());
    xml.close();
    return xml.take();
}

void EntitySaver::saveEntity(const Entity& root, const std::string& path, const SaveOptions& options) const
{
    writeModelFile(toXml(root), path, options);
}

std::string EntitySaver::toXml(const Entities& entities) const
{
    XmlWriter xml;
    xml.open(Element::entities, fileHeader(factory_));
    for (const Entity* entity : entities) {
        openEntityTree(xml, *entity);
        xml.close();
    }
    xml.close();
    return xml.take();
}

void EntitySaver::saveEntities(const Entities& entities, const std::string& path, const SaveOptions& options) const
{
    writeModelFile(toXml(entities), path, options);
}

} // namespace EntityModel
