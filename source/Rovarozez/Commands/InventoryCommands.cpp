#include "Rovarozez/Commands/InventoryCommands.h"

#include "EntityModel/CSV.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityFetcher.h"
#include "EntityModel/EntityLoader.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Text/Strings.h"
#include "Rovarozez/Commands/PropertyTable.h"
#include "Rovarozez/ToolEnvironment.h"

#include <QRegularExpression>
#include <fmt/format.h>

#include <charconv>
#include <map>
#include <set>

namespace CommandProcessor {

using namespace EntityModel;

namespace {

/// The frame that the imports share: the start message, the file's checks, the model and the table.
bool readTable(const Command& command, LoadedModel& model, const std::string& path, CSVParser& table,
               CommandResult& result)
{
    result.addMessage(command.registeredName() + " from " + command.displayPath(path) + " into " +
                      model.description(command.testing));
    if (path.empty())
        result.addError("CSV file not specified.");
    if (path.empty() || !FileSystem::File::exists(path))
        return result.fail("CSV file does not exist.");
    try {
        table.autodetectSeparator(path);
        table.parseFile(path);
    } catch (const ModelError& error) {
        result.addError(error.what());
        return result.fail("Failed to parse any data from csv file " + path);
    }
    return true;
}

std::optional<double> numberIn(const std::string& cell)
{
    const std::string text(Utilities::trim(cell));
    double value = 0;
    const auto end = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || end.ec != std::errc() || end.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Inventory

/// The column of each heading of an inventory.
struct InventoryColumns {
    std::map<std::string, std::size_t> index;

    std::string cell(const CSVParser::Row& row, const char* heading) const
    {
        const auto found = index.find(heading);
        return found != index.end() && found->second < row.size() ? std::string(Utilities::trim(row[found->second]))
                                                                  : std::string();
    }
};

/// The library item of that model, read from the first file of the catalogue with its name: an IT equipment.
EntityPtr libraryItem(const std::string& modelName)
{
    if (modelName.empty())
        return nullptr;
    for (const std::string& file : toolEnvironment().libraryCatalogue()) {
        if (FileSystem::Path::stripExtension(FileSystem::Path::getLastToken(file)) != modelName)
            continue;
        EntityPtr root = EntityLoader(modelDataFactory()).loadModel(file).root;
        if (root && root->is(IT_Equipment_t))
            return root->duplicate();
        for (const Entity* entity : root ? root->getOwnedChildEntitiesOfType(IT_Equipment_t) : Entities{})
            return entity->duplicate();
    }
    return nullptr;
}

// Powers

/// The IT equipment of a cabinet, and what it draws, W.
double drawnPower(const Entity& equipment)
{
    const Attribute* plate = equipment.findAttribute(Name_Plate_Power_t);
    const Attribute* use = equipment.findAttribute(Power_Utilisation_t);
    return (plate && plate->isDefined() ? plate->doubleVal() : 0) * (use && use->isDefined() ? use->doubleVal() : 1);
}

/// The phase, 1 to 3, of a single-phase supply: the digit of its "Phase Type" ("L2", "Phase 2"). A three-phase supply
/// ("3 Phase", "Three Phase", "3-phase") or a text naming no single phase gives 0.
int phaseOf(const Entity& equipment)
{
    const Attribute* type = equipment.findAttribute(TypeRef("Phase Type"));
    const QString text = type ? QString::fromStdString(type->toString()).toLower() : QString();
    static const QRegularExpression threePhases(R"((\b3|three)[\s_-]*(phase|ph\b))");
    if (text.contains(threePhases))
        return 0;
    const int digit = text.indexOf(QRegularExpression("[123]"));
    return digit < 0 || text.indexOf(QRegularExpression("[123]"), digit + 1) >= 0 ? 0 : text.at(digit).digitValue();
}

/// Scales what draws the power in a scope, W, to `measured`, keeping the ratios between them: the utilisation of each
/// IT equipment, or else the power of each black-box cabinet.
void scaleTo(const Entities& equipment, const Entities& blackBoxes, double measured, const std::string& what)
{
    double present = 0;
    for (const Entity* item : equipment)
        present += drawnPower(*item);
    for (const Entity* cabinet : blackBoxes)
        present += cabinet->number(Black_Box_Cabinet_Power_t);
    if (present <= 0)
        throw ModelError(what + " draws no power to scale to " + fmt::format("{:g} kW.", measured / 1000));
    const double factor = measured / present;
    for (Entity* item : equipment)
        if (drawnPower(*item) > 0)
            EntityEditor::setSIValue(*item, Power_Utilisation_t, item->number(Power_Utilisation_t) * factor);
    for (Entity* cabinet : blackBoxes)
        EntityEditor::setSIValue(*cabinet, Black_Box_Cabinet_Power_t,
                                 cabinet->number(Black_Box_Cabinet_Power_t) * factor);
}

void partition(const Entities& cabinets, Entities& equipment, Entities& blackBoxes)
{
    for (Entity* cabinet : cabinets) {
        const Entities items = cabinet->getOwnedChildEntitiesOfType(IT_Equipment_t);
        if (items.empty() && cabinet->findAttribute(Black_Box_Cabinet_Power_t) &&
            (*cabinet)[Black_Box_Cabinet_Power_t].isDefined())
            blackBoxes.push_back(cabinet);
        equipment.insert(equipment.end(), items.begin(), items.end());
    }
}

/// Scales one target, a cabinet or the room, to its measured power or to each of its three phases.
void scaleTarget(Entity& target, const Entities& cabinets, bool phases)
{
    Entities equipment, blackBoxes;
    partition(cabinets, equipment, blackBoxes);
    if (!phases) {
        if (const Attribute& measured = target[TypeRef("Measured Power")]; measured.isDefined())
            scaleTo(equipment, blackBoxes, measured.doubleVal(), target.describe());
        return;
    }
    for (int phase = 1; phase <= 3; ++phase) {
        const Attribute& measured = target[TypeRef(fmt::format("Measured Phase {} Power", phase))];
        if (!measured.isDefined())
            continue;
        if (!blackBoxes.empty())
            throw ModelError(blackBoxes.front()->describe() + " is one box, without phases to scale.");
        Entities onPhase;
        for (Entity* item : equipment) {
            if (phaseOf(*item) == 0)
                throw ModelError(item->describe() + " has no single phase in its Phase Type to scale by.");
            if (phaseOf(*item) == phase)
                onPhase.push_back(item);
        }
        scaleTo(onPhase, {}, measured.doubleVal(), fmt::format("Phase {} of {}", phase, target.describe()));
    }
}

} // namespace

// The suite's own populator stands in for an outside one, whose item maps and name lists it has no need of: the
// inventory's columns are "Cabinet", "Slot" and "Name" (with "Model", and "Height" and "Power" for a device that no
// library has); only cabinets are looked up, each one that the room lacks is named before "Not all Cabinets or PDUs
// specified could be found"; a device of no library stands in by its size and power, marked "Approximated Device"; and
// the report is one line of what was added, kept and deleted. The table is read before the model, so that a file that
// cannot be read costs no reading of the model. Any failure takes back the whole import.
bool ImportInventoryCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    const std::string path = fileOption("csvFilename", &result);
    CSVParser table;
    if (!readTable(*this, model, path, table, result) || !loadModel(model, result))
        return false;
    Entity& root = *model.rootEntity();
    const auto& rows = table.getRows();
    if (rows.empty())
        return result.fail("Failed to parse any data from csv file " + path);

    InventoryColumns columns;
    for (std::size_t c = 0; c < rows.front().size(); ++c)
        columns.index[std::string(Utilities::trim(rows.front()[c]))] = c;
    for (const char* heading : {"Cabinet", "Slot", "Name"})
        if (!columns.index.contains(heading))
            return result.fail(std::string("The inventory has no column ") + heading + '.');

    std::map<std::string, Entity*> cabinets;
    std::set<std::string> shared;
    for (Entity* cabinet : root.getOwnedChildEntitiesOfType(Cabinet_t))
        if (!cabinets.emplace(cabinet->getName(), cabinet).second)
            shared.insert(cabinet->getName());
    std::set<std::string> missing;
    for (std::size_t r = 1; r < rows.size(); ++r)
        if (const std::string name = columns.cell(rows[r], "Cabinet"); !name.empty() && !cabinets.contains(name))
            missing.insert(name);
    if (!missing.empty()) {
        for (const std::string& name : missing)
            result.addError("No cabinet is named " + name + '.');
        return result.fail("Not all Cabinets or PDUs specified could be found");
    }
    // A row must say which cabinet it fills, and each slot is filled by one row.
    std::set<std::pair<std::string, std::string>> slotsGiven;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const std::string name = columns.cell(rows[r], "Cabinet");
        if (name.empty())
            continue;
        if (shared.contains(name))
            return result.fail(fmt::format("Row {}: more than one cabinet is named {}.", r + 1, name));
        const std::string slot = std::string(Utilities::trim(columns.cell(rows[r], "Slot")));
        if (!slotsGiven.emplace(name, slot).second)
            return result.fail(fmt::format("Row {}: slot {} of the cabinet {} is given twice.", r + 1, slot, name));
    }

    int added = 0, updated = 0, deleted = 0;
    const bool placed = editInOneStep(model, [&] {
        std::set<const Entity*> named;
        std::set<Entity*> listed;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const CSVParser::Row& row = rows[r];
            const std::string cabinetName = columns.cell(row, "Cabinet");
            if (cabinetName.empty())
                continue;
            Entity& cabinet = *cabinets.at(cabinetName);
            listed.insert(&cabinet);
            const auto fail = [&](const std::string& why) {
                return result.fail(fmt::format("Row {}: {}", r + 1, why));
            };
            const std::optional<double> slotNumber = numberIn(columns.cell(row, "Slot"));
            Entity* slot = slotNumber && *slotNumber == std::floor(*slotNumber)
                               ? EntityFetcher::getCabinetSlot(int(*slotNumber), cabinet)
                               : nullptr;
            if (!slot)
                return fail("the cabinet " + cabinetName + " has no slot " + columns.cell(row, "Slot") + '.');
            const std::string name = columns.cell(row, "Name");
            Entity* present = slot->link(Equipment_t).getEntity();
            if (present && present->getName() == name) {
                named.insert(present);
                ++updated;
                continue;
            }
            if (present)
                EntityEditor::deleteEntity(*present);
            EntityPtr item = libraryItem(columns.cell(row, "Model"));
            try {
                if (!item) {
                    // A device that no library has stands in by its size and power.
                    item = modelDataFactory().createNewEntity(IT_Equipment_t);
                    item->setValue(TypeRef("Approximated Device"), "Yes");
                    const std::optional<double> height = numberIn(columns.cell(row, "Height"));
                    const std::optional<double> power = numberIn(columns.cell(row, "Power"));
                    if (!height || *height <= 0 || !power || *power < 0)
                        return fail("a device that no library has needs a Height in U and a Power in W.");
                    item->setValue(Height_t, fmt::format("{:g} U", *height));
                    item->setSIValue(Name_Plate_Power_t, *power);
                }
                item->setValue(Name_t, name);
                if (const std::string modelName = columns.cell(row, "Model"); !modelName.empty())
                    item->setValue(TypeRef("Model"), modelName);
                named.insert(&EntityEditor::addEntity(*slot, Equipment_t, std::move(item)));
            } catch (const ModelError& error) {
                return fail(error.what());
            }
            ++added;
        }
        if (!boolOption("deleteItems", true))
            return true;
        // What a listed cabinet holds and the inventory does not name has gone.
        for (Entity* cabinet : listed)
            for (Entity* item : cabinet->getOwnedChildEntitiesOfType(IT_Equipment_t))
                if (!named.contains(item)) {
                    EntityEditor::deleteEntity(*item);
                    ++deleted;
                }
        return true;
    });
    model.removeGeometry();
    if (!placed)
        return false;
    result.addMessage(fmt::format("{} added, {} kept and {} deleted.", added, updated, deleted));
    return saveIfAsked(model, result);
}

// The suite's own scaler stands in for an outside one: the measured powers are read into the targets' "Measured Power"
// (or "Measured Phase 1 Power" to 3) as Import Properties reads a table, the first column naming each target by its
// "Unique ID" or "Name", and what each target holds is scaled to them. "scaleTo" names the target, Cabinet or Room, and
// any other is refused before anything is changed, where a scaler that knew no such target would scale nothing and
// say nothing. The model keeps no record of where the measured powers came from or when, so no data source or date is
// written. A failure takes back the measured powers as well, so that what is saved never holds powers half scaled.
bool ScalePowersCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    const std::string path = fileOption("csvFilename", &result);
    CSVParser table;
    if (!readTable(*this, model, path, table, result) || !loadModel(model, result))
        return false;
    const std::string target = textOption("scaleTo");
    if (target.empty())
        return result.fail("No scale to target specified.");
    if (target != "Cabinet" && target != "Room")
        return result.fail("Unknown scaleTo " + target + ": use Cabinet or Room.");
    Entity& root = *model.rootEntity();
    Entity* room = EntityFetcher::getRoom(&root);
    if (!room)
        return result.fail("Scale Powers needs a room model.");
    const TypeRef type = target == "Cabinet" ? Cabinet_t : Room_t;
    const bool phases = boolOption("scaleToPhases");
    const std::string heading = table.getValue(0, 0);
    if (heading != "Unique ID" && heading != "Name")
        return result.fail("Check Heading Map Failed: the first column is " + heading +
                           "; it must be Unique ID or Name.");

    const bool scaled = editInOneStep(model, [&] {
        // The measured powers go in first, as Import Properties reads them; any error stops before a value is scaled.
        const std::size_t errors = result.errors.size();
        PropertyImporter importer(table, {&root}, type);
        if (!importer.checkHeadings(result) || !importer.mapRows(result) || !importer.importData(result) ||
            result.errors.size() != errors)
            return result.fail("The measured powers could not all be read, so nothing was scaled.");
        try {
            if (type == Room_t)
                scaleTarget(*room, room->getOwnedChildEntitiesOfType(Cabinet_t), phases);
            else
                for (Entity* cabinet : room->getOwnedChildEntitiesOfType(Cabinet_t))
                    scaleTarget(*cabinet, {cabinet}, phases);
        } catch (const ModelError& error) {
            result.addError(error.what());
            return result.fail("Power scaling failed");
        }
        return true;
    });
    model.removeGeometry();
    if (!scaled)
        return false;
    model.runCalculators();
    return saveIfAsked(model, result);
}

} // namespace CommandProcessor
