#include "EntityModel/DataDefinitions.h"

#include "EntityModel/ApplicationData.h"
#include "EntityModel/EntityEditor.h"
#include "Foundation/FileSystem/Path.h"

namespace EntityModel {

using Stems = std::vector<std::string>;

const Stems& toolDataDefinitionStems()
{
    static const Stems stems{
        "RoomModel/config/RoomDataDefinition",
        "CabinetModel/config/CabinetDataDefinition",
        "ServerModel/config/ServerDataDefinition",
        "ReducedRoom/config/ReducedRoomDataDefinition",
        "ExternalModelTool/config/ExternalModelDataDefinition",
        "FlowNetworkTool/config/FlowNetworkDataDefinition",
        "CADInterface/config/CADDataDefinition",
        "CFDTool/config/CFDDataDefinition",
        "SolverExchangeTool/config/SolverExchangeDataDefinition",
        "PowerFailureTool/config/PowerSystemDataDefinition",
        "WeightFailureTool/config/WeightSystemDataDefinition",
        "DataNetworkTool/config/DataNetworkDataDefinition",
        "CaptureIndexTool/config/CaptureIndexDataDefinition",
        "CoolingFailureTool/config/CoolingFailureDataDefinition",
        "MeasuredDataImportTool/config/MeasuredDataDefinition",
        "LibraryEditor/config/LibraryEditorDataDefinition",
        "EnergyEfficiencyTool/config/EnergyEfficiencyDataDefinition",
        "RoomLayoutTool/config/RoomLayoutDataDefinition",
        "PackageBuilderTool/config/PackageBuilderDataDefinition",
        "CapacityPlanningTool/config/CapacityPlanningDataDefinition",
        "PACManager/config/PACManagerDataDefinition",
        "GatewaySynchroniser/config/GatewaySynchroniserDataDefinition",
        "ControllerView/config/ControllerViewDataDefinition",
        "DavoroDED/config/RibbonDataDefinition",
        "HPCServices/config/HPCServicesDataDefinition",
        "RoomViewer/config/RoomViewerDataDefinition",
        "DeviceReader/config/DeviceReaderDataDefinition",
        "EnhancedView/config/EnhancedViewDataDefinition",
        "ReportGenerationTool/config/ReportDataDefinition",
    };
    return stems;
}

const Stems& serverDataDefinitionStems()
{
    static const Stems stems{
        "GatewayServer/config/GatewayDataDefinition",
        "SolverServer/config/SolverServerDataDefinition",
        "SchedulerServer/config/SchedulerDataDefinition",
    };
    return stems;
}

const Stems& dataDefinitionPaths()
{
    static const Stems stems{
        toolDataDefinitionStems().back(),   "DavoroDED/config/LibraryDataDefinition",
        "DavoroDED/config/UserPreferences", "DavoroDED/config/SuitePreferences",
        serverDataDefinitionStems()[0],     serverDataDefinitionStems()[1],
        serverDataDefinitionStems()[2],     "Diagnostics/config/DiagnosticsDataDefinition",
    };
    return stems;
}

const Stems& simplifiedModelDataDefinitionStems()
{
    static const Stems stems{"SimplifiedModelImportTool/config/SimplifiedModelDataDefinition"};
    return stems;
}

std::string dataDefinitionFilePath(const std::string& stem, bool forceDevelopmentTree)
{
    if (forceDevelopmentTree || RuntimeEnvironment::inDevStudio())
        return RuntimeEnvironment::devRoot() + "/source/" + stem + ".xml";
    return RuntimeEnvironment::installPath() + "/config/" + FileSystem::Path::getLastToken(stem) + ".xml";
}

std::vector<std::string> dataDefinitionFilePaths(const Stems& stems, bool forceDevelopmentTree)
{
    std::vector<std::string> paths;
    for (const std::string& stem : stems)
        paths.push_back(dataDefinitionFilePath(stem, forceDevelopmentTree));
    return paths;
}

Stems dataDefinitionStemsFor(std::uint32_t selection)
{
    Stems stems;
    const auto append = [&](const Stems& group) { stems.insert(stems.end(), group.begin(), group.end()); };
    if (selection & Tools)
        append(toolDataDefinitionStems());
    if (selection & Servers)
        append(serverDataDefinitionStems());
    if (selection & General)
        append(dataDefinitionFilePaths(dataDefinitionPaths()));
    if (selection & SimplifiedModel)
        append(simplifiedModelDataDefinitionStems());
    return stems;
}

std::vector<std::string> dataDefinitionFilesFor(std::uint32_t selection, bool forceDevelopmentTree)
{
    // The general group's entries are paths already: resolved again, they would end in ".xml.xml".
    std::vector<std::string> paths;
    for (const DataDefinitionGroup group : {Tools, Servers, General, SimplifiedModel})
        if (selection & group)
            for (const std::string& stem : group == General ? dataDefinitionPaths() : dataDefinitionStemsFor(group))
                paths.push_back(dataDefinitionFilePath(stem, forceDevelopmentTree));
    return paths;
}

DataFactory& modelDataFactory()
{
    if (!EntityEditor::getDataFactory())
        EntityEditor::initialise(
            new DataFactory(dataDefinitionFilesFor(Tools, !RuntimeEnvironment::devRoot().empty())));
    return *EntityEditor::getDataFactory();
}

} // namespace EntityModel
