#include "Rovarozez/Commands/SimplifiedRoomCommands.h"

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityFetcher.h"
#include "EntityModel/EntityLoader.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Text/Xml.h"
#include "Foundation/Zip/OutputFile.h"
#include "Rovarozez/ToolEnvironment.h"

#include <QDir>
#include <fmt/format.h>

namespace CommandProcessor {

using namespace EntityModel;
using Utilities::escapeXml;

namespace {

/// What each simplified type keeps of its detailed type, by attribute name; a cabinet's "Drawn Power" is all that it
/// draws.
const std::vector<std::pair<TypeRef, std::vector<std::string>>>& keptAttributes()
{
    static const std::vector<std::string> placed = {"Name",  "X Location", "Y Location", "Z Location",
                                                    "Angle", "Width",      "Height",     "Depth"};
    static const std::vector<std::pair<TypeRef, std::vector<std::string>>> kept = [] {
        const auto with = [](std::vector<std::string> more) {
            std::vector<std::string> all = placed;
            all.insert(all.end(), more.begin(), more.end());
            return all;
        };
        return std::vector<std::pair<TypeRef, std::vector<std::string>>>{
            {Cabinet_t, with({"Flow Rate"})},
            {Air_Cooling_Unit_t, with({"Flow Rate", "Supply Temperature"})},
            {Floor_Grille_t,
             {"Name", "X Location", "Y Location", "Z Location", "Angle", "Width", "Depth", "Open Area"}},
            {Solid_Obstruction_t, placed}};
    }();
    return kept;
}

/// "Simplified Cabinet" for a cabinet, and back.
TypeRef simplifiedType(TypeRef detailed)
{
    return TypeRef("Simplified " + detailed.getName());
}

TypeRef detailedType(TypeRef simplified)
{
    const std::string& name = simplified.getName();
    return TypeRef(name.starts_with("Simplified ") ? name.substr(11) : std::string());
}

const std::vector<std::string>* keptOf(TypeRef type)
{
    for (const auto& [kept, names] : keptAttributes())
        if (kept == type)
            return &names;
    return nullptr;
}

std::string attributeText(const std::string& name, const std::string& value)
{
    return fmt::format(" {}=\"{}\"", TypeRef(name).getElementName(), escapeXml(value));
}

/// The value as the detailed model has it, when it has one.
std::string valueOf(const Entity& entity, const std::string& name)
{
    const Attribute* attribute = entity.findAttribute(TypeRef(name));
    return attribute && attribute->isDefined() && !attribute->getLink() ? attribute->toString() : std::string();
}

/// W that a cabinet draws: its own as one box, or that of its equipment.
double cabinetPower(const Entity& cabinet)
{
    if (const Attribute* box = cabinet.findAttribute(Black_Box_Cabinet_Power_t); box && box->isDefined())
        return box->doubleVal();
    double sum = 0;
    for (const Entity* item : cabinet.getOwnedChildEntitiesOfType(IT_Equipment_t)) {
        const Attribute* plate = item->findAttribute(Name_Plate_Power_t);
        const Attribute* use = item->findAttribute(Power_Utilisation_t);
        sum +=
            (plate && plate->isDefined() ? plate->doubleVal() : 0) * (use && use->isDefined() ? use->doubleVal() : 1);
    }
    return sum;
}

/// The simplified XML of a detailed room; what the format cannot hold is named in `leftOut`.
std::string simplifiedXml(const Entity& root, std::vector<std::string>& leftOut)
{
    const Entity* room = EntityFetcher::getRoom(&root);
    if (!room)
        throw std::runtime_error("The model has no room.");
    const Entity* floor = EntityFetcher::getRaisedFloor(&root);
    std::string xml = fmt::format("<Simplified_Room id=\"{}\"", escapeXml(room->getID()));
    for (const char* name : {"Name", "Width", "Height", "Depth"})
        if (const std::string value = valueOf(*room, name); !value.empty())
            xml += attributeText(name, value);
    xml += attributeText("Project ID", root.getID()) + attributeText("Project Name", valueOf(root, "Name"));
    xml += attributeText("Raised Floor Height", floor ? valueOf(*floor, "Height") : "0 m") + ">\n";
    for (const Entity* entity : room->getSubtree()) {
        if (entity == room || (floor && entity == floor))
            continue;
        const std::vector<std::string>* kept = keptOf(entity->getType());
        // Only the objects of the room itself; what a cabinet holds becomes its power.
        if (!kept || entity->getOwnerEntity() != room) {
            if (!entity->hasAncestor(Cabinet_t) || !entity->is(IT_Equipment_t))
                leftOut.push_back(entity->describe());
            continue;
        }
        if (entity->is(Solid_Obstruction_t) && !valueOf(*entity, "STL File").empty()) {
            leftOut.push_back(entity->describe());
            continue;
        }
        xml += fmt::format("  <{} id=\"{}\"", simplifiedType(entity->getType()).getElementName(),
                           escapeXml(entity->getID()));
        for (const std::string& name : *kept)
            if (const std::string value = valueOf(*entity, name); !value.empty())
                xml += attributeText(name, value);
        if (entity->is(Cabinet_t))
            xml += attributeText("Drawn Power", fmt::format("{} W", cabinetPower(*entity)));
        xml += "/>\n";
    }
    return xml + "</Simplified_Room>\n";
}

/// The detailed XML of a simplified room: each object becomes the detailed type of its name, with the IDs kept.
std::string detailedXml(const Entity& room)
{
    const auto text = [](const Entity& entity, const char* name) {
        const Attribute* attribute = entity.findAttribute(TypeRef(name));
        return attribute && attribute->isDefined() ? attribute->toString() : std::string();
    };
    std::string xml = "<Room_Project";
    if (const std::string id = text(room, "Project ID"); !id.empty())
        xml += fmt::format(" id=\"{}\"", escapeXml(id));
    if (const std::string name = text(room, "Project Name"); !name.empty())
        xml += attributeText("Name", name);
    xml += ">\n<Solution_Control/>\n" + fmt::format("<Room id=\"{}\"", escapeXml(room.getID()));
    for (const char* name : {"Name", "Width", "Height", "Depth"})
        if (const std::string value = text(room, name); !value.empty())
            xml += attributeText(name, value);
    xml += ">\n";
    if (const Attribute* floor = room.findAttribute(TypeRef("Raised Floor Height"));
        floor && floor->isDefined() && floor->doubleVal() > 0)
        xml += "<Raised_Floor" + attributeText("Height", floor->toString()) + "/>\n";
    for (const Entity* object : room.getSubtree()) {
        if (object == &room)
            continue;
        const TypeRef type = detailedType(object->getType());
        const std::vector<std::string>* kept = keptOf(type);
        if (!kept)
            throw std::runtime_error("The simplified room holds " + object->describe() +
                                     ", which has no detailed type.");
        xml += fmt::format("<{} id=\"{}\"", type.getElementName(), escapeXml(object->getID()));
        for (const std::string& name : *kept)
            if (const std::string value = text(*object, name.c_str()); !value.empty())
                xml += attributeText(name, value);
        if (type == Cabinet_t)
            if (const std::string power = text(*object, "Drawn Power"); !power.empty())
                xml += attributeText("Black Box Cabinet Power", power);
        xml += "/>\n";
    }
    return xml + "</Room>\n</Room_Project>\n";
}

/// Gives each object whose "Library Item" the library has the values of that item that the simplified room left open.
void applyLibraryItems(const Entity& simplified, Entity& root, std::vector<std::string>& notes)
{
    for (const Entity* object : simplified.getSubtree()) {
        const Attribute* item = object->findAttribute(TypeRef("Library Item"));
        if (!item || !item->isDefined())
            continue;
        Entity* detailed = root.findEntity(object->getID());
        bool found = false;
        for (const std::string& file : toolEnvironment().libraryCatalogue()) {
            if (FileSystem::Path::stripExtension(FileSystem::Path::getLastToken(file)) != item->toString())
                continue;
            const EntityPtr library = EntityLoader(modelDataFactory()).loadModel(file).root;
            const Entity* source = library && library->is(detailed->getType()) ? library.get() : nullptr;
            for (const Entity* entity :
                 library && !source ? library->getOwnedChildEntitiesOfType(detailed->getType()) : Entities{})
                source = source ? source : entity;
            if (!source)
                continue;
            const std::function<void(const CompositeAttribute&, CompositeAttribute&)> merge =
                [&](const CompositeAttribute& from, CompositeAttribute& to) {
                    for (const auto& attribute : from.attributes()) {
                        Attribute* target = to.findMember(attribute->getType());
                        if (!target || attribute->getLink())
                            continue;
                        if (attribute->getKind() == Kind::Group)
                            merge(*attribute->getComposite(), *target->getComposite());
                        else if (attribute->isSet() && !target->isSet())
                            target->copyValue(*attribute);
                    }
                };
            merge(*source, *detailed);
            found = true;
            break;
        }
        if (!found)
            notes.push_back("No library item " + item->toString() + " for " + detailed->describe() + ".");
    }
}

} // namespace

/// Made once for the process. No product label is added to those it takes: a data factory here reads a file of any
/// product, so no program's files need naming to be read.
DataFactory& simplifiedModelDataFactory()
{
    static const std::unique_ptr<DataFactory> factory =
        std::make_unique<DataFactory>(dataDefinitionFilePaths(simplifiedModelDataDefinitionStems()));
    return *factory;
}

bool SimplifiedRoomModel::fileExists() const
{
    return !fileName.empty() && FileSystem::File::exists(fileName);
}

bool SimplifiedRoomModel::read()
{
    try {
        EntityPtr read = EntityLoader(simplifiedModelDataFactory()).loadModel(fileName).root;
        if (!read || !read->is(TypeRef("Simplified Room")))
            throw ModelError("it holds no simplified room.");
        room = std::move(read);
        return true;
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
}

bool SimplifiedRoomModel::write(const LoadedModel& model)
{
    try {
        if (!model.rootEntity())
            throw std::runtime_error("the model is not read.");
        std::vector<std::string> leftOut;
        const std::string xml = simplifiedXml(*model.rootEntity(), leftOut);
        // What is written must read back as a simplified room.
        EntityPtr written = EntityLoader(simplifiedModelDataFactory()).parseModel(xml, fileName).root;
        if (!written)
            throw std::runtime_error("it does not read back.");
        QDir().mkpath(QString::fromStdString(FileSystem::Path::stripLastToken(fileName)));
        FileSystem::OutputFile file(fileName);
        file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" << xml;
        file.commit();
        room = std::move(written);
        for (const std::string& object : leftOut)
            notes.push_back("Left out " + object + ": the simplified format has no place for it.");
        return true;
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
}

bool SimplifiedRoomModel::convertToDetailedModel(LoadedModel& model)
{
    try {
        if (!room)
            throw std::runtime_error("no simplified room is read.");
        EntityPtr root = EntityLoader(modelDataFactory()).parseModel(detailedXml(*room), fileName).root;
        applyLibraryItems(*room, *root, notes);
        model.replaceRoot(std::move(root));
        return model.rootEntity() != nullptr;
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
}

bool ImportSimplifiedModelCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    const std::string path = fileOption("simplifiedFilename", &result);
    result.addMessage(registeredName() + ' ' + displayPath(path) + " to " + displayPath(model.filename()));
    // The model is made from the simplified room and saved, not read: its file is what this command writes.
    if (writesOverCommandFile(model.filename(), "modelFilename", result))
        return false;
    SimplifiedRoomModel simplified(path);
    if (!simplified.fileExists())
        return result.fail("File does not exist. " + path);
    result.addMessage("Load simplified model.");
    if (!simplified.read())
        return result.fail("Failed to load simplified model. " + simplified.error);
    result.addMessage("convert simplified model to detailed model.");
    const bool converted = simplified.convertToDetailedModel(model);
    for (const std::string& note : simplified.notes)
        result.addMessage(note);
    if (!converted) {
        result.addError(simplified.error);
        return result.fail("Failed to convert simplified model.");
    }
    result.addMessage("Save detailed model.");
    // The save's outcome is the command's: a model that could not be written, where the command would go on to say
    // it succeeded, is no import. Its folder is made first, as the model's file need not exist yet.
    QDir().mkpath(QString::fromStdString(FileSystem::Path::stripLastToken(model.filename())));
    return trySave(
               model, [&] { model.save(); }, result) ||
           result.fail("Failed to save detailed model.");
}

bool ExportSimplifiedRoomCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    const std::string path = fileOption("simplifiedFilename");
    if (path.empty())
        return result.fail("simplifiedFilename missing");
    if (writesOverCommandFile(path, "simplifiedFilename", result))
        return false;
    result.addMessage(registeredName() + ' ' + model.description(testing) + " to " + displayPath(path));
    if (!loadModel(model, result))
        return false;
    model.buildGeometry();
    SimplifiedRoomModel simplified(path);
    result.addMessage("Export simplified model.");
    if (!simplified.write(model))
        return result.fail("Failed to export simplified model. " + simplified.error);
    for (const std::string& note : simplified.notes)
        result.addMessage(note);
    return true;
}

} // namespace CommandProcessor
