#include "Rovarozez/Commands/ModelReportCommands.h"

#include "EntityModel/CSV.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityError.h"
#include "EntityModel/EntityFetcher.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/Zip/OutputFile.h"

#include <QDir>
#include <QFileInfo>

#include <fmt/format.h>

namespace CommandProcessor {

using namespace EntityModel;

namespace {

/// What a summary value measures, which decides its unit.
enum class Quantity { Count, Length, Area, Volume, Power, Flow };

struct SummaryRow {
    std::string name;
    Quantity quantity;
    double value; ///< SI
};

/// The text of a value in a unit system: "Metric" (m, kW, m3/s) or "Imperial" (ft, BTU/h, cfm).
std::string summaryText(const SummaryRow& row, bool imperial)
{
    constexpr double foot = 0.3048;
    switch (row.quantity) {
    case Quantity::Count: return fmt::format("{}", static_cast<long long>(std::llround(row.value)));
    case Quantity::Length:
        return imperial ? fmt::format("{:.6g} ft", row.value / foot) : fmt::format("{:.6g} m", row.value);
    case Quantity::Area:
        return imperial ? fmt::format("{:.6g} ft2", row.value / (foot * foot)) : fmt::format("{:.6g} m2", row.value);
    case Quantity::Volume:
        return imperial ? fmt::format("{:.6g} ft3", row.value / (foot * foot * foot))
                        : fmt::format("{:.6g} m3", row.value);
    case Quantity::Power:
        return imperial ? fmt::format("{:.6g} BTU/h", row.value * 3.412141633)
                        : fmt::format("{:.6g} kW", row.value / 1000);
    case Quantity::Flow:
        return imperial ? fmt::format("{:.6g} cfm", row.value / (foot * foot * foot) * 60)
                        : fmt::format("{:.6g} m3/s", row.value);
    }
    return {};
}

double numberOr(const Entity& entity, TypeRef type, double absent = 0)
{
    const Attribute* attribute = entity.findAttribute(type);
    return attribute && attribute->isDefined() ? attribute->doubleVal() : absent;
}

std::size_t countOf(const Entity& scope, TypeRef type)
{
    return scope.getOwnedChildEntitiesOfType(type).size();
}

/// W drawn by the IT equipment below `scope`: its name-plate power times its utilisation.
double itPower(const Entity& scope)
{
    double sum = 0;
    for (const Entity* equipment : scope.getOwnedChildEntitiesOfType(IT_Equipment_t))
        sum += numberOr(*equipment, Name_Plate_Power_t) * numberOr(*equipment, Power_Utilisation_t, 1);
    return sum;
}

/// W of the cabinets below `scope`: a black box's own power, else that of its equipment.
double cabinetPower(const Entity& scope)
{
    double sum = 0;
    for (const Entity* cabinet : scope.getOwnedChildEntitiesOfType(Cabinet_t)) {
        const Attribute* box = cabinet->findAttribute(Black_Box_Cabinet_Power_t);
        sum += box && box->isDefined() ? box->doubleVal() : itPower(*cabinet);
    }
    return sum;
}

/// W given off below `scope`: by heat sources and obstructions, and by the components at their design power.
double heatOf(const Entity& scope)
{
    static const TypeRef designPower("Thermal Design Power");
    double sum = 0;
    for (const Entity* entity : scope.getSubtree())
        sum += numberOr(*entity, Heat_Dissipated_t) + numberOr(*entity, designPower);
    return sum;
}

/// The summary that the editor of that kind of model shows; empty for a kind without one.
std::vector<SummaryRow> summarise(const Entity& root)
{
    const Entity* bounding = EntityFetcher::getBoundingEntity(&root);
    if (!bounding)
        return {};
    const double width = numberOr(*bounding, Width_t), height = numberOr(*bounding, Height_t),
                 depth = numberOr(*bounding, Depth_t);
    switch (ApplicationType::getProjectType(&root)) {
    case ProjectFlags::Room: {
        if (const Entity* room = EntityFetcher::getRoom(&root)) {
            double voidHeight = 0;
            if (const Entity* floor = EntityFetcher::getRaisedFloor(&root))
                voidHeight = numberOr(*floor, Height_t);
            double flow = 0;
            for (const Entity* unit : room->getOwnedChildEntitiesOfType(Air_Cooling_Unit_t))
                flow += numberOr(*unit, Flow_Rate_t);
            return {{"Room Area", Quantity::Area, width * depth},
                    {"Room Volume", Quantity::Volume, width * depth * height},
                    {"Floor Void Volume", Quantity::Volume, width * depth * voidHeight},
                    {"Number of Cabinets", Quantity::Count, double(countOf(*room, Cabinet_t))},
                    {"Number of IT Equipment", Quantity::Count, double(countOf(*room, IT_Equipment_t))},
                    {"Number of Cooling Units", Quantity::Count, double(countOf(*room, Air_Cooling_Unit_t))},
                    {"Number of Floor Grilles", Quantity::Count, double(countOf(*room, Floor_Grille_t))},
                    {"Total IT Power", Quantity::Power, itPower(*room)},
                    {"Total Cabinet Power", Quantity::Power, cabinetPower(*room)},
                    {"Total Cooling Flow", Quantity::Flow, flow}};
        }
        return {{"Domain Width", Quantity::Length, width},
                {"Domain Height", Quantity::Length, height},
                {"Domain Depth", Quantity::Length, depth},
                {"Domain Volume", Quantity::Volume, width * height * depth},
                {"Number of Objects", Quantity::Count, double(bounding->getSubtree().size() - 1)},
                {"Total Power", Quantity::Power, cabinetPower(*bounding) + heatOf(*bounding)}};
    }
    case ProjectFlags::Equipment:
        return {{"Chassis Width", Quantity::Length, width},
                {"Chassis Height", Quantity::Length, height},
                {"Chassis Depth", Quantity::Length, depth},
                {"Number of PCBs", Quantity::Count, double(countOf(*bounding, PCB_t))},
                {"Number of Components", Quantity::Count, double(countOf(*bounding, Component_t))},
                {"Total Power", Quantity::Power, heatOf(*bounding)}};
    default: return {};
    }
}

/// Makes the folder of a file to write; false when it is missing and cannot be made.
bool makeFolderOf(const std::string& path)
{
    return FileSystem::File::exists(path) || QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
}

const char* severityText(Severity severity)
{
    switch (severity) {
    case Severity::Critical: return "Critical";
    case Severity::Error: return "Error";
    case Severity::Warning: return "Warning";
    default: return "";
    }
}

/// Each finding before those below it; a group has no row, and names the group of all below it.
void writeErrorRows(const std::vector<EntityError>& errors, const std::string& group, CSVExporter& table)
{
    for (const EntityError& error : errors) {
        EntityError filled = error;
        EntityErrorFactory::lookupMessageAndPopulateError(filled);
        if (error.getType() != Group_t) {
            table.addValue(error.getEntity() ? error.getEntity()->getID() : std::string());
            table.addValue(error.getEntity() ? error.getEntity()->getName() : std::string());
            table.addValue(severityText(error.getSeverity()));
            table.addValue(group);
            table.addValue(filled.getMessageForReport());
            table.newLine();
        }
        writeErrorRows(error.getErrors(), group.empty() ? error.getLabel() : group, table);
    }
}

/// Writes the table, whole or not at all.
bool writeTable(const std::string& path, const CSVExporter& table, CommandResult& result)
{
    FileSystem::OutputFile file(path);
    if (!file)
        return result.fail("Failed to open CSV file " + path);
    file << table.getCSV();
    return file.tryCommit() || result.fail("Failed to write CSV file " + path);
}

} // namespace

bool ExportSummaryCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    announce(model, result);
    if (!loadModel(model, result))
        return false;
    const std::string path = fileOption("csvFilename");
    if (path.empty())
        return result.fail("CSV file not specified.");
    if (!makeFolderOf(path))
        return result.fail("Failed to create directory for CSV file " + path);
    const std::string units = options().contains("summaryUnits") ? textOption("summaryUnits") : "Metric";
    if (units != "Metric" && units != "Imperial")
        return result.fail("Unknown summaryUnits " + units + ": use Metric or Imperial.");

    model.runCalculators();
    const std::vector<SummaryRow> rows = summarise(*model.rootEntity());
    if (rows.empty())
        return result.fail("Failed to Export Summary");
    CSVExporter table;
    for (const SummaryRow& row : rows) {
        table.addValue(row.name);
        table.addValue(summaryText(row, units == "Imperial"));
        table.newLine();
    }
    return writeTable(path, table, result);
}

bool ExportModelErrorsCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    announce(model, result);
    if (!loadModel(model, result))
        return false;
    const std::string path = fileOption("csvFilename");
    if (path.empty())
        return result.fail("CSV file not specified.");
    model.buildGeometry();
    const std::vector<EntityError> errors = model.runCheckers();
    if (!makeFolderOf(path))
        return result.fail("Failed to create directory for CSV file " + path);

    CSVExporter table;
    for (const char* heading : {"Entity ID", "Entity Name", "Severity", "Error Group", "Error Message"})
        table.addValue(heading);
    table.newLine();
    writeErrorRows(errors, {}, table);
    return writeTable(path, table, result);
}

} // namespace CommandProcessor
