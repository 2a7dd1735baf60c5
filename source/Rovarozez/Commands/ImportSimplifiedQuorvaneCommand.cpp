#include "Rovarozez/Commands/ImportSimplifiedQuorvaneCommand.h"

#include "Foundation/FileSystem/File.h"
#include "Rovarozez/DesignImport/QuorvaneImporter.h"
#include "SolveJob/CalculatorsTask.h"

namespace CommandProcessor {

bool checkEquipmentModel(const LoadedModel& model, CommandResult& result)
{
    if (getFormatExtension(model.filename()) == "equipment")
        return true;
    result.addError("This command only supports .equipment models. " + model.filename());
    return false;
}

bool ImportSimplifiedQuorvaneCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    bool failed = !checkEquipmentModel(model, result);
    const std::string design = fileOption("xmlFileName", &result);
    result.addMessage(registeredName() + " from " + displayPath(design) + " into " + model.description(testing));
    if (design.empty()) {
        result.addError("Quorvane Simplified XML file not specified.");
        failed = true;
    }
    if (!FileSystem::File::exists(design))
        return result.fail("Quorvane Simplified XML file does not exist.");
    if (failed || !loadModel(model, result))
        return false;

    bool imported = false;
    try {
        imported = editInOneStep(model, [&] {
            Quorvane::QuorvaneImporter().import(model.rootEntity(), QString::fromStdString(design),
                                                &CFDSolveJob::roomGeometryBuilder());
            return true;
        });
    } catch (const std::runtime_error& error) {
        if (*error.what())
            result.addError(error.what());
    }
    // The parts were built for the centring, and a failure took back the entities that they belong to.
    model.removeGeometry();
    return imported && saveIfAsked(model, result);
}

} // namespace CommandProcessor
