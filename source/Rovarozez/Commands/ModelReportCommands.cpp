#include "Rovarozez/Commands/ModelReportCommands.h"

#include "Rovarozez/Commands/ModelSummary.h"
#include "Rovarozez/Commands/OutputFiles.h"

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

} // namespace

bool ExportSummaryCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    announce(model, result);
    if (!loadModel(model, result))
        return false;
    const std::string path = fileOption("csvFilename");
    if (path.empty())
        return result.fail("CSV file not specified.");
    if (writesOverCommandFile(path, "csvFilename", result))
        return false;
    if (!makeFolderOf(path))
        return result.fail("Failed to create directory for CSV file " + path);
    const std::string units = options().contains("summaryUnits") ? textOption("summaryUnits") : "Metric";
    // The two unit systems that the values are written in; any other name is refused rather than written as SI.
    if (units != "Metric" && units != "Imperial")
        return result.fail("Unknown summaryUnits " + units + ": use Metric or Imperial.");

    model.runCalculators();
    const std::vector<SummaryRow> rows = summarise(model.buildGeometry());
    // The file is written only once there is a summary: a model without one leaves an earlier file as it was,
    // rather than emptied.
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
    if (writesOverCommandFile(path, "csvFilename", result))
        return false;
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
