#include "Rovarozez/Commands/ExportQuorvaneTerminalDataCommand.h"

#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "Rovarozez/Commands/ImportSimplifiedQuorvaneCommand.h"
#include "Rovarozez/DesignImport/QuorvaneCFDExport.h"
#include "SolveJob/CalculatorsTask.h"

namespace CommandProcessor {

bool ExportQuorvaneTerminalDataCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    const bool isEquipment = checkEquipmentModel(model, result);
    const std::string output = fileOption("cfdFileName", &result);
    result.addMessage(registeredName() + ' ' + model.description(testing) + " to " + displayPath(output));
    if (output.empty())
        return result.fail("No CFD File Specified.");
    // The terminal file is never the command file: written over, it would lose the commands that follow this one.
    if (writesOverCommandFile(output, "cfdFileName", result))
        return false;
    if (!isEquipment || !loadModel(model, result))
        return false;
    model.buildGeometry();
    try {
        RoomConstructor::RoomGeometryBuilder& builder = CFDSolveJob::roomGeometryBuilder();
        builder.buildPart(*model.rootEntity());
        Quorvane::QuorvaneCFDExport().writeTerminalDefinition(builder.lookupPart(*model.rootEntity()),
                                                              QString::fromStdString(output));
    } catch (const std::runtime_error& error) {
        // A terminal file that cannot be written fails the command, and the model is then not saved: it is not
        // passed over as though the partner had been given its terminals.
        if (*error.what())
            result.addError(error.what());
        return false;
    }
    return saveIfAsked(model, result);
}

} // namespace CommandProcessor
