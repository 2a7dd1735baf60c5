#include "EquipmentEditor/ServerMainApplication.h"

#include "EntityGUI/IconFactory.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityLoader.h"
#include "EquipmentEditor/EquipmentChecks.h"
#include "Foundation/FileSystem/Path.h"
#include "ModelEditor/FileMenu.h"
#include "ModelEditor/MainWindow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>

#include <algorithm>
#include <stdexcept>

namespace {
constexpr const char* buildConfiguration = "Release";
constexpr const char* applicationIcon = "QuorvaneSolver";
} // namespace

void ServerMainApplication::installIconPaths()
{
    using DavoroDED::IconFactory;
    if (RuntimeEnvironment::inDevStudio()) {
        const QString root = QString::fromStdString(RuntimeEnvironment::devRoot());
        for (const QString& folder :
             {QString("/source/ServerConstructor/icons"), QString("/source/CabinetConstructor/icons"),
              QString("/source/RoomConstructor/icons"), QString("/source/ChangeManagerGUI/icons"),
              QString("/source/ObjectPanel/ObjectPanelIcons"),
              QString("/source/Application/icons/") + buildConfiguration,
              QString("/source/Application/splash_screen/")})
            if (QFileInfo(root + folder).isDir()) // a tree need not hold every tool's pictures
                IconFactory::addSearchPath(root + folder);
    } else {
        IconFactory::addSearchPath(QCoreApplication::applicationDirPath() + "/icons/");
    }
}

QIcon& ServerMainApplication::getApplicationIcon()
{
    static QIcon icon;
    icon = DavoroDED::IconFactory::getICOIcon(applicationIcon, false);
    return icon;
}

QString ServerMainApplication::getApplicationTitle()
{
    return "Quorvane Solver";
}

void ServerMainApplication::getDataDefinitionFiles(std::vector<std::string>& files)
{
    const std::vector<std::string> stems = EntityModel::dataDefinitionStemsFor(EntityModel::Tools);
    std::vector<std::string> found;
    for (const char* name :
         {"ServerDataDefinition", "RoomDataDefinition", "CabinetDataDefinition", "LibraryEditorDataDefinition"}) {
        const auto stem = std::find_if(stems.begin(), stems.end(), [&](const std::string& candidate) {
            return FileSystem::Path::getLastToken(candidate) == name;
        });
        if (stem == stems.end())
            throw std::logic_error(std::string("Undefined DataDefinition : ") + name);
        found.push_back(EntityModel::dataDefinitionFilePath(*stem, RuntimeEnvironment::inDevStudio()));
    }
    files.insert(files.end(), found.begin(), found.end());
}

void ServerMainApplication::initialiseDataFactory()
{
    // Saved files name this program as their maker. No definition gives a chassis lights, so there is no hidden rule
    // for "KV_VELTRANEENABLEPOINTLIGHTSET" to lift.
    dataFactory().setLabel(toolName);
}

void ServerMainApplication::installFileFilters()
{
    using DavoroDED::FileMenu;
    FileMenu::addApplicationFileFilter("All Quorvane Solver files (*.equipment*)", ".equipment*");
    FileMenu::addApplicationFileFilter("Quorvane Solver files (*.equipment)", ".equipment");
    FileMenu::addApplicationFileFilter("Quorvane Solver version files (*.equipmentversion)", ".equipmentversion");
    EntityModel::EntityLoader::registerValidProductHeader(toolName);
    EntityModel::EntityLoader::registerValidProductHeader(libraryEditorHeader);
}

QWidget* ServerMainApplication::createMainWindow(bool restoreGeometry)
{
    return DavoroDED::MainApplication::createMainWindow(restoreGeometry);
}

void ServerMainApplication::installMainWindowExtensions(QWidget* window)
{
    static_cast<DavoroDED::MyMainWindow*>(window)->setModelCheck(checkEquipment);
}

std::string ServerMainApplication::templateFile() const
{
    return RuntimeEnvironment::installPath() + "/config/Templates/TemplateProjects/QuorvaneSolver/Equipment Model.xml";
}
