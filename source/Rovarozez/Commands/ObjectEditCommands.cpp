#include "Rovarozez/Commands/ObjectEditCommands.h"

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityFetcher.h"
#include "Foundation/FileSystem/File.h"
#include "Rovarozez/Commands/EntitySearch.h"
#include "Rovarozez/Commands/PropertyTable.h"

#include <QJsonDocument>

#include <set>

namespace CommandProcessor {

using namespace EntityModel;

namespace {

/// Reads a CSV file; false, with the parser's reason, when it cannot.
bool parseTable(const std::string& path, CSVParser& table, CommandResult& result)
{
    try {
        table.autodetectSeparator(path);
        table.parseFile(path);
        return true;
    } catch (const ModelError& error) {
        result.addError(error.what());
        return result.fail("Failed to parse any data from csv file " + path);
    }
}

/// An ID cell may hold the ID as JSON text, in quotes, or bare: the table's own quotes are taken off by the parser, so
/// that the "b" that a deletion table writes for the ID b arrives as b, and a bare ID is the form that reaches here.
QString idOfCell(const std::string& cell)
{
    if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') {
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString("[" + cell + "]"));
        if (document.isArray() && document.array().first().isString())
            return document.array().first().toString();
        return QString::fromStdString(cell.substr(1, cell.size() - 2));
    }
    return QString::fromStdString(cell);
}

QJsonObject equalsMatch(const std::string& attribute, const std::string& value)
{
    return {{"searchAttribute", QString::fromStdString(attribute)},
            {"comparisonType", "Equals"},
            {"searchValue", QString::fromStdString(value)}};
}

/// The search that a row of a deletion table stands for: its cells are used as they are, never pasted into JSON text.
/// Pasted unescaped, a cell with a quote or a backslash in it would break the text, or change the search into another
/// one that deletes what the row did not name; built from the cells, the search is always the row's.
std::optional<QJsonObject> rowSearch(const CSVParser::Row& cells)
{
    const auto text = [&](std::size_t i) { return QString::fromStdString(cells[i]); };
    switch (cells.size()) {
    case 2: return QJsonObject{{"entityTypes", text(0)}, {"entityIDMatch", QJsonArray{idOfCell(cells[1])}}};
    case 3: return QJsonObject{{"entityTypes", text(0)}, {"attributeMatch", equalsMatch(cells[1], cells[2])}};
    case 5:
        return QJsonObject{{"parentTypes", text(0)},
                           {"parentNames", text(1)},
                           {"entityTypes", text(2)},
                           {"attributeMatch", equalsMatch(cells[3], cells[4])}};
    default: return std::nullopt;
    }
}

/// The nearest owner within which the IDs of an equipment model must differ.
const Entity* idScope(const Entity& object)
{
    static const TypeRef boundaries[] = {Quorvane_Solver_Project_t, Test_Chamber_t, Chassis_t, PCB_t, Substrate_t};
    for (const Attribute* owner = object.getOwnerEntity(); owner; owner = owner->getOwnerEntity()) {
        const auto* entity = static_cast<const Entity*>(owner);
        if (std::ranges::find(boundaries, entity->getType()) != std::end(boundaries))
            return entity;
    }
    return &object.getRootOwner();
}

/// Whether no other object in scope has the same value of that ID attribute.
bool isUnique(const Entity& object, TypeRef idType, bool withinLevel)
{
    const std::string id = object[idType].toString();
    const Entity& scope = withinLevel ? *idScope(object) : object.getRootOwner();
    for (const Entity* other : scope.getSubtree())
        if (other != &object)
            if (const Attribute* attribute = other->findAttribute(idType); attribute && attribute->toString() == id)
                return false;
    return true;
}

/// Copies every value that the new type has too, at the same place: name, placement, sizes, shape.
void copyCommonValues(const CompositeAttribute& from, Entity& to)
{
    for (const std::unique_ptr<Attribute>& attribute : from.attributes()) {
        if (const CompositeAttribute* group = attribute->getComposite()) {
            if (attribute->getKind() == Kind::Group)
                copyCommonValues(*group, to);
            continue;
        }
        if (attribute->getLink() || !attribute->isSet())
            continue;
        if (Attribute* target = to.findAttribute(attribute->getPath());
            target && target->getKind() == attribute->getKind() && !target->getLink())
            target->copyValue(*attribute);
    }
}

} // namespace

// Delete Objects

bool DeleteObjectsCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    const std::string path = fileOption("csvFilename", &result);
    const QJsonObject search = options()["deleteObjectSearchOptions"].toObject();
    if (path.empty() && search.isEmpty())
        return result.fail("No CSV file or search options specified.");
    if (!path.empty()) {
        result.addMessage(registeredName() + " from " + displayPath(path) + " into " + model.description(testing));
        if (!FileSystem::File::exists(path))
            return result.fail("CSV file does not exist.");
    }
    if (!loadModel(model, result))
        return false;
    Entity& root = *model.rootEntity();
    CSVParser table;
    if (!path.empty() && !parseTable(path, table, result))
        return false;

    const bool deleted = editInOneStep(model, [&] {
        if (path.empty())
            return deleteFound(searchEntities(root, search, result), result);
        const auto& rows = table.getRows();
        for (std::size_t row = 1; row < rows.size(); ++row) {
            const std::optional<QJsonObject> rowOptions = rowSearch(rows[row]);
            if (!rowOptions)
                return result.fail("Search options could not be generated. Check the format of CSV file.");
            if (!deleteFound(searchEntities(root, *rowOptions, result), result))
                return false;
        }
        return true;
    });
    model.removeGeometry();
    return deleted && saveIfAsked(model, result);
}

bool DeleteObjectsCommand::deleteFound(const Entities& found, CommandResult& result) const
{
    if (boolOption("allowDeleteMultipleObjects")) {
        EntityEditor::deleteEntities(found);
        return true;
    }
    if (found.size() != 1)
        return result.fail("A unique object could not be found matching search criteria.");
    EntityEditor::deleteEntity(*found.front());
    return true;
}

// Add Objects

bool AddObjectsCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    const std::string path = fileOption("csvFilename", &result);
    result.addMessage(registeredName() + " from " + displayPath(path) + " into " + model.description(testing));
    if (path.empty())
        result.addError("CSV file not specified.");
    if (path.empty() || !FileSystem::File::exists(path))
        return result.fail("CSV file does not exist.");
    if (!loadModel(model, result))
        return false;
    CSVParser table;
    if (!parseTable(path, table, result))
        return false;

    Entity& root = *model.rootEntity();
    const QJsonObject search = options()["searchOptions"].toObject();
    Entities parents;
    if (search.isEmpty()) {
        if (Entity* bounding = EntityFetcher::getBoundingEntity(&root))
            parents.push_back(bounding);
    } else {
        parents = searchEntities(root, search, result);
    }
    if (parents.size() > 1)
        return result.fail("More than one parent objected selected. Try narrowing search options.");
    if (parents.empty())
        return result.fail("No parent objected selected.");

    const std::string type = textOption("entityType");
    const bool added = editInOneStep(model, [&] {
        Entities created;
        if (!addObjectRows(root, table, *parents.front(), created, result))
            return false;
        if (!modelDataFactory().isEntity(TypeRef(type)))
            return result.fail(type.empty() ? "Missing a value for entityType."
                                            : type + " is not a valid Entity Type.");
        // The new objects are found by their IDs, in the first column. The headings are checked without rows too.
        PropertyImporter importer(table, created, TypeRef(type));
        if (!importer.checkHeadings(result))
            return false;
        if (created.empty())
            return true;
        if (!importer.mapRows(result))
            return result.fail("Failed to parse any data from csv file " + path);
        const std::size_t errors = result.errors.size();
        return importer.importData(result) && result.errors.size() == errors;
    });
    model.removeGeometry();
    return added && saveIfAsked(model, result);
}

bool AddObjectsCommand::addObjectRows(Entity& root, const CSVParser& table, Entity& parent, Entities& created,
                                      CommandResult& result) const
{
    const ProjectFlags project = ApplicationType::getProjectType(&root);
    // Equipment models keep reference designators apart within each board, chassis and chamber; for the time of the
    // command the model says so, and the undo step puts back its own value. The switch is a yes-or-no attribute here,
    // set by its own word, "Yes", which is what it reads back, where the text "true" means the same. The uniqueness is checked against the model's objects
    // themselves, whose parts are dropped when the command ends and built anew when next asked for, where a calculator
    // over parts built row by row would be needed otherwise.
    const TypeRef enforce("Enforce Unique Reference Designators");
    std::optional<std::string> enforced;
    if (project == ProjectFlags::Equipment && root.findAttribute(enforce)) {
        enforced = root[enforce].toString();
        EntityEditor::setValue(root, enforce, "Yes");
    }

    const std::string typeText = textOption("entityType");
    const TypeRef type(typeText);
    const std::string idHeading = table.getValue(0, 0);
    const TypeRef idType(idHeading);
    const std::vector<EntityLink*> links = parent.getAvailableEntityLinks(type);
    if (links.empty() || typeText.empty())
        return result.fail("Entity type '" + typeText + "' is not a valid child of the selected parent.");

    const AttributePath link = links.front()->getPath();
    for (std::size_t row = 1; row < table.getRows().size(); ++row) {
        Entity& object = EntityEditor::createEntity(type, parent, link);
        Attribute* id = object.findAttribute(idType);
        if (idHeading.empty() || !id || id->getLink() || id->getComposite())
            return result.fail("Invalid ID column header");
        EntityEditor::setValue(object, idType, table.getValue(row, 0));
        created.push_back(&object);
        if (!isUnique(object, idType, project == ProjectFlags::Equipment))
            return result.fail("ID (" + idType.getName() + ") must be unique.");
    }
    if (enforced && !enforced->empty())
        EntityEditor::setValue(root, enforce, *enforced);
    result.addMessage(std::to_string(created.size()) + " object(s) successfully added.");
    return true;
}

// Add Attachments

bool AddAttachmentsCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    const QJsonObject parentSearch = options()["parentObjectSearchOptions"].toObject();
    const QJsonObject objectSearch = options()["attachmentObjectsSearchOptions"].toObject();
    if (parentSearch.isEmpty())
        result.addError("Please specify parentObjectSearchOptions to select an object to attach to.");
    if (objectSearch.isEmpty())
        return result.fail("Please specify attachmentObjectsSearchOptions to select an objects to attach.");
    if (parentSearch.isEmpty() || !loadModel(model, result))
        return false;

    Entity& root = *model.rootEntity();
    const Entities parents = searchEntities(root, parentSearch, result);
    if (parents.size() > 1)
        return result.fail("A unique parent entity could not be found. Please refine searchOptions.");
    if (parents.empty())
        return false;
    const Entities objects = searchEntities(root, objectSearch, result);
    if (objects.empty())
        return false;
    const bool attached = editInOneStep(model, [&] { return attachObjects(*parents.front(), objects, result); });
    model.removeGeometry();
    return attached && saveIfAsked(model, result);
}

bool AddAttachmentsCommand::attachObjects(Entity& parent, const Entities& objects, CommandResult& result) const
{
    const std::string typeText = textOption("entityType");
    if (typeText.empty())
        return result.fail("No entityType specified.");
    const TypeRef type(typeText);
    const bool removeExisting = boolOption("removeExistingAttachments", true);

    EntityLink* list = nullptr;
    if (options().contains("overrideList")) {
        // The path may lead through a reference to a list of another object, which then owns the attachments.
        if (Attribute* attribute = parent.findAttribute(AttributePath(textOption("overrideList"))))
            list = attribute->getLink();
    } else {
        // The first list of the parent that takes the type and has room for the objects: any, when it is emptied
        // first; otherwise a list of many, or a single place that holds nothing yet, so that an attachment already
        // there is not put out of its place without being asked.
        for (EntityLink* link : parent.getAvailableEntityLinks(type))
            if (removeExisting || link->getKind() == Kind::List || link->size() == 0) {
                list = link;
                break;
            }
    }
    if (!list)
        return result.fail("No available list to place attachments.");
    Entity& owner = *list->getOwnerEntity();
    const AttributePath path = list->getPath();

    // An object that the list holds already and is to be attached again stays: it is not removed with the others.
    const auto attaching = [&](const Entity* entity) { return std::ranges::find(objects, entity) != objects.end(); };
    if (removeExisting) {
        result.addMessage("Removing existing attachments...");
        if (list->isOwning()) {
            Entities existing = list->getEntities();
            std::erase_if(existing, attaching);
            EntityEditor::deleteEntities(existing);
        } else {
            list->setTargets({});
        }
    }
    try {
        if (list->isOwning()) {
            for (Entity* object : objects)
                if (object->getOwnerLink() != list)
                    EntityEditor::moveEntity(*object, owner, path);
        } else {
            Entities targets = list->getEntities();
            targets.insert(targets.end(), objects.begin(), objects.end());
            list->setTargets(targets);
        }
    } catch (const ModelError& error) {
        result.addError(error.what());
        return result.fail("Failed to attach objects.");
    }
    result.addMessage(std::to_string(objects.size()) + " object(s) successfully attached.");
    return true;
}

// Convert Objects To

bool ConvertObjectsToCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    if (!loadModel(model, result))
        return false;
    const Entities found = searchEntities(*model.rootEntity(), options()["searchOptions"].toObject(), result);
    if (!boolOption("allowMultipleConversions") && found.size() > 1)
        return result.fail("Too many objects selected.");
    if (found.empty())
        return false;
    const bool converted = editInOneStep(model, [&] { return convertObjects(found, result); });
    model.removeGeometry();
    return converted && saveIfAsked(model, result);
}

bool ConvertObjectsToCommand::convertObjects(const Entities& objects, CommandResult& result) const
{
    const std::string typeText = textOption("convertTo");
    if (typeText.empty())
        return result.fail("No conversion type specified.");
    const TypeRef type(typeText);

    bool refused = false;
    Entities converted;
    for (Entity* object : objects) {
        if (!object->is(Solid_Obstruction_t))
            return result.fail("Invalid object type. Only Solid Obstructions can be converted.");
        // The new object takes the old one's place: its owner must hold that type, and the type must be placed and
        // sized as an obstruction is.
        Entity* owner = object->getOwnerEntity();
        EntityPtr replacement = modelDataFactory().isEntity(type) ? modelDataFactory().createNewEntity(type) : nullptr;
        const bool placedAndSized = replacement && replacement->findAttribute(X_Location_t) &&
                                    replacement->findAttribute(Width_t) && replacement->findAttribute(Height_t) &&
                                    replacement->findAttribute(Depth_t);
        const std::vector<EntityLink*> links =
            owner ? owner->getAvailableEntityLinks(type) : std::vector<EntityLink*>{};
        if (!placedAndSized || links.empty()) {
            result.addError("Invalid conversion type.");
            refused = true;
            continue;
        }
        try {
            copyCommonValues(*object, *replacement);
            EntityEditor::addEntity(*owner, links.front()->getPath(), std::move(replacement));
        } catch (const ModelError& error) {
            result.addError(error.what());
            return result.fail("Conversion failed.");
        }
        converted.push_back(object);
    }
    // Any refusal fails the command, and its undo step takes back the objects made for the others.
    if (refused)
        return false;
    // The line keeps its spelling: the logs of command files run with "-testing" are compared with logs kept from
    // earlier runs, and those hold it so.
    result.addMessage(std::to_string(converted.size()) + " object(s) converted succesfully");
    EntityEditor::deleteEntities(converted);
    return true;
}

} // namespace CommandProcessor
