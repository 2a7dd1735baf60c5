#include "EquipmentEditor/ServerMainApplication.h"

#include "CFDGenerator/ModelStatus.h"
#include "EntityGUI/EntityTree.h"
#include "EntityGUI/IconFactory.h"
#include "EntityGUI/PropertySheet.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityFetcher.h"
#include "EntityModel/EntityLoader.h"
#include "EquipmentEditor/EditActions.h"
#include "EquipmentEditor/EquipmentChecks.h"
#include "EquipmentEditor/MaterialDefaultSetter.h"
#include "Foundation/FileSystem/Path.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "ModelEditor/CalendarWidget.h"
#include "ModelEditor/Creator.h"
#include "ModelEditor/FileMenu.h"
#include "ModelEditor/GeometryEditor.h"
#include "ModelEditor/MainWindow.h"
#include "ModelEditor/ModelChecker.h"
#include "ModelEditor/ObjectPanel.h"
#include "ModelEditor/ShapeGenerator.h"
#include "ModelEditor/TemplateManager.h"
#include "ModelEditor/UniqueIdCalculator.h"
#include "ModelEditor/View3D.h"
#include "Stowhaven/EditorContext.h"
#include "Stowhaven/PermissionsSignalConnector.h"
#include "Stowhaven/Room/LibraryManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QIcon>
#include <QStatusBar>

#include <algorithm>
#include <stdexcept>

namespace {
constexpr const char* buildConfiguration = "Release";
constexpr const char* applicationIcon = "QuorvaneSolver";

void shareSelection(DavoroDED::MyMainWindow* main)
{
    // The cabinet permissions of the Edit menu work on what the tree selects. The tree rebuilds itself quietly when
    // the model or its version is replaced, so the selection is taken anew then too: the context never names an
    // entity of a model that has gone.
    DavoroDED::EntityTree* tree = main->tree();
    const auto share = [tree] { EditorContext::setSelectedEntities(tree->selectedEntities()); };
    QObject::connect(tree, &DavoroDED::EntityTree::entitiesSelected, main,
                     [](const EntityModel::Entities& selection) { EditorContext::setSelectedEntities(selection); });
    QObject::connect(main, &DavoroDED::MyMainWindow::modelReplaced, main, share);
    QObject::connect(main, &DavoroDED::MyMainWindow::modelEdited, main, share);
    QObject::connect(main, &QObject::destroyed, [] { EditorContext::setSelectedEntities({}); });
    share();
}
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
    dataFactory().setLabel(toolName);
    applyPointLightSwitch(dataFactory());
}

void ServerMainApplication::applyPointLightSwitch(EntityModel::DataFactory& factory)
{
    // The suite's definitions give a chassis no lights yet; a definition that does is obeyed.
    if (qEnvironmentVariableIsSet("KV_VELTRANEENABLEPOINTLIGHTSET"))
        factory.setHiddenRule(EntityModel::TypeRef("Chassis"), EntityModel::TypeRef("Lights"), false);
}

void ServerMainApplication::installFileFilters()
{
    using DavoroDED::FileMenu;
    // The first, which the dialogs start with, lists the XML models and the rooms that the store gives too. Its kinds
    // are named one by one: "*.equipment*" would list the lock files ("box.equipment~") of the models open.
    FileMenu::addApplicationFileFilter("All Quorvane Solver files (*.equipment *.equipmentversion *.xml *.room)",
                                       ".equipment*");
    FileMenu::addApplicationFileFilter("Quorvane Solver files (*.equipment)", ".equipment");
    FileMenu::addApplicationFileFilter("Quorvane Solver version files (*.equipmentversion)", ".equipmentversion");
    // The models of docs/model-format.md and examples/, which Nestrel solves as they are.
    FileMenu::addApplicationFileFilter("Models (*.xml)", ".xml");
    // A room downloaded from the model store.
    FileMenu::addApplicationFileFilter("Rooms (*.room)", ".room");
    EntityModel::EntityLoader::registerValidProductHeader(toolName);
    EntityModel::EntityLoader::registerValidProductHeader(libraryEditorHeader);
}

QWidget* ServerMainApplication::createMainWindow(bool restoreGeometry)
{
    return DavoroDED::MainApplication::createMainWindow(restoreGeometry);
}

void ServerMainApplication::installMainWindowExtensions(QWidget* window)
{
    // The solution's state is kept as a number of flags; the sheet names it.
    DavoroDED::PropertySheet::installValueText(
        EntityModel::TypeRef("Model Status"), [](const EntityModel::Attribute& status) {
            if (!status.isDefined())
                return QString();
            const auto shown = CFDGenerator::ModelStatus::fromValue(static_cast<int>(status.intVal())).getStringValue();
            return QString::fromUtf8(shown.data(), static_cast<int>(shown.size()));
        });
    // Results of a solution that did not converge, or diverged, are said to be so beside them, wherever they show.
    DavoroDED::PropertySheet::installValueText(
        EntityModel::TypeRef("Simulation Results"), [](const EntityModel::Attribute& results) {
            const EntityModel::Entity* owner = results.getOwnerEntity();
            const EntityModel::Entity* control =
                owner ? EntityModel::EntityFetcher::getSolutionControl(&owner->getRootOwner()) : nullptr;
            const EntityModel::Attribute* status =
                control ? control->findAttribute(EntityModel::AttributePath("Simulation Results.Model Status"))
                        : nullptr;
            if (!status || !status->isDefined())
                return QString();
            const CFDGenerator::ModelStatus state = CFDGenerator::ModelStatus::fromValue(static_cast<int>(status->intVal()));
            if (state.diverged)
                return QObject::tr("Diverged: these results do not hold");
            if (state.hasResults && !state.converged && !state.transient)
                return QObject::tr("Not converged: these results do not hold until the solution converges");
            return QString();
        });
    // The calendar lists the versions that the model holds, so it needs no configuration folder of its own.
    if (auto* main = qobject_cast<DavoroDED::MyMainWindow*>(window)) {
        ChangeManager::CalendarWidget::install(main, false);
        shareSelection(main);
    }
    installObjectPanel(window);
}

void ServerMainApplication::installObjectPanel(QWidget* window)
{
    using ObjectPanel::ObjectPanelWidget;
    ObjectPanel::ObjectPanelLibraryController::initialise(false);
    auto* main = qobject_cast<DavoroDED::MyMainWindow*>(window);
    if (!main)
        return; // the panel works on the framework's window alone; the library still runs
    auto* docker = new ObjectPanel::ObjectPanelDocker(*main);
    docker->setToolsMenu(main->toolsMenu());
    main->addDockWidget(Qt::LeftDockWidgetArea, docker);
    docker->setVisible(false);
    docker->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);

    auto* results = new DavoroDED::FindResultsDock(main, QObject::tr("Valid Object(s)"), "Valid Object(s)");
    main->addDockWidget(Qt::RightDockWidgetArea, results);
    results->setVisible(false);
    results->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    ObjectPanelWidget::findResultsDock = results;
    // The rows name entities of the model that was open: they go with it, and the item chosen is placed anew in the
    // model that takes its place.
    QObject::connect(main, &DavoroDED::MyMainWindow::modelReplaced, results, [results, main, docker] {
        results->setRootEntity(main->model());
        results->setEntities({});
        docker->panel()->showValidOwners();
    });
    QObject::connect(results, SIGNAL(selectionChanged()), docker->panel(), SLOT(slot_updateCurrentView()));
    // A replaced component keeps its name, designator and place on its board.
    ObjectPanelWidget::setReplacePreserver({"Name", "Reference Designator", "X Location", "Y Location", "Z Location",
                                            "Angle", "Origin Point", "Board Side"});
}

void ServerMainApplication::cleanUp()
{
    GeometryMainApplication::cleanUp();
    ObjectPanel::ObjectPanelLibraryController::cleanUp();
    ObjectPanel::ObjectPanelLibraryController::terminate();
    ObjectPanel::ObjectPanelWidget::findResultsDock = nullptr;
}

RoomConstructor::RoomGeometryBuilder* ServerMainApplication::createGeometryBuilder()
{
    auto* builder = new RoomConstructor::RoomGeometryBuilder;
    DavoroDED::EntityManager::setGeometryEditor(new RoomConstructor::RoomGeometryEditor(*builder));
    // A new object's material comes from the libraries that it is looked up in, the user's own first and then the one
    // installed with the suite: the setter here knows no library of its own to take it from.
    DavoroDED::DefaultSetters::registerDefaultSetter(new RoomConstructor::MaterialDefaultSetter(
        {LibraryManager::LibraryManager::defaultFolder(), RuntimeEnvironment::installPath() + "/config/Library"}));
    DavoroDED::DefaultSetters::registerDefaultSetter(new RoomConstructor::FluidDefaultSetter);
    DavoroDED::View3D::registerCreator(new RoomConstructor::PolygonCreator(*builder));
    DavoroDED::View3D::registerCreator(new RoomConstructor::CableCreator(*builder));
    DavoroDED::View3D::registerCreator(new DavoroDED::MeasureToolCreator);
    Geometry::CollisionDetector::addAnalyser(std::make_unique<RoomConstructor::SegmentCollisionAnalyser>());
    Geometry::CollisionDetector::addAnalyser(std::make_unique<ServerConstructor::BoardKeepoutCollisionAnalyser>());
    Geometry::CollisionDetector::addAnalyser(std::make_unique<ServerConstructor::PowerSupplyCollisionAnalyser>());
    Geometry::CollisionDetector::addAnalyser(std::make_unique<ServerConstructor::ChassisSideCollisionAnalyser>());
    Geometry::CollisionDetector::addAnalyser(std::make_unique<ServerConstructor::ObstructionCollisionAnalyser>());
    Geometry::CollisionDetector::addAnalyser(std::make_unique<ServerConstructor::ComponentCollisionAnalyser>());
    const auto add = []<class Connector>(Connector* connector, const std::string& label, const char* slot,
                                         const std::string& identifier, bool last = true) {
        connector->addAction(label, DavoroDED::MyMainWindow::tr(label.c_str()).toStdString(), connector, slot,
                             identifier);
        if (last)
            DavoroDED::EditMenu::registerSignalConnector(connector);
    };
    add(new RoomConstructor::SegmentJoinSignalConnector, "Join Segments", "1slot_joinSegment()", "joinSegments");
    add(new RoomConstructor::SegmentGroupSignalConnector, "Group Segments", "1slot_groupSegments()", "groupSegments");
    add(new ServerConstructor::AddFacesSignalConnector, "Add All Faces", "1slot_addFaces()", "addFaces");
    add(new ServerConstructor::CoefficientOfThermalSpreadingSignalConnector,
        ServerConstructor::CoefficientOfThermalSpreadingSignalConnector::getMethodName(),
        "1slot_computeCoefficientOfThermalSpreading()", "");
    // The model store's cabinet permissions follow: the connector is the store library's, and the editor that offers
    // it constructs and registers it (the library never does). Its actions work on the tree's selection, which
    // shareSelection hands to the library.
    auto* permissions = new ModelServer::PermissionsSignalConnector;
    add(permissions, "Make Cabinets Read-Only", "1slot_setReadOnly()", "setReadOnly", false);
    add(permissions, "Make Cabinets Read-Write", "1slot_setReadWrite()", "setReadWrite", false);
    add(permissions, "Hide Cabinets", "1slot_setHidden()", "setHidden");
    return builder;
}

void ServerMainApplication::installCollisionRules()
{
    // The rules themselves are CFDGenerator's equipment table, which the checks and the solver share.
    GraphicalView::ShapeSnapGrid::setTolerance(1e-9);
}

void ServerMainApplication::installEntityCheckers(RoomConstructor::RoomGeometryBuilder* builder)
{
    using DavoroDED::EntityManager;
    GeometryMainApplication::installEntityCheckers(builder);
    EntityManager::getModelChecker().addEntityChecker(
        std::make_unique<ServerConstructor::ServerEntityChecker>(*builder));
    EntityManager::getModelChecker().addEntityChecker(
        std::make_unique<ServerConstructor::JouleHeatingEntityChecker>(*builder));
    EntityManager::getModelChecker().addCalculator(std::make_unique<ServerConstructor::PCBCalculator>(nullptr));
    EntityManager::getModelChecker().addCalculator(std::make_unique<CabinetConstructor::PerforatedDetailsCalculator>());
    EntityManager::getModelChecker().addCalculator(std::make_unique<CabinetConstructor::FanDetailsCalculator>());
    EntityManager::getModelChecker().addCalculator(std::make_unique<RoomConstructor::GeometryCalculator>());
    auto ids = std::make_unique<DavoroDED::UniqueIdCalculator>(
        DavoroDED::UniqueIdCalculator::IDMode::WithinBoundary,
        std::vector<std::string>{"Reference Designator", "Unique ID", "Location ID"});
    for (const char* boundary : {"Test Chamber", "Chassis", "PCB", "Substrate", "Quorvane Solver Project"})
        ids->addLevelBoundary(boundary);
    EntityManager::getModelChecker().addCalculator(std::move(ids));
    // What a replaced component keeps is set where components are replaced: by the object panel, in
    // installObjectPanel.
    EntityManager::getModelChecker().addCalculator(
        std::make_unique<PowerSystem::PowerCalculator>(nullptr, true, "PowerCalculator"));
    EntityManager::getModelChecker().addCalculator(std::make_unique<WeightSystem::ChassisWeightCalculator>());
    for (const auto& [entity, child] : {std::pair{"IT Equipment", "Inflow"}, std::pair{"IT Equipment", "Outflow"},
                                        std::pair{"Cooling Duct", "Vent"}, std::pair{"Cooling Duct Segment", "Vent"}})
        DavoroDED::NewEntityToolbar::addNewObjectLinkForChildren(entity, "Streamline Plot", child, "StreamPlot");
    installEntityPrecheckers(builder);
    EntityModel::AttachmentHelper::addAttachmentFilter(new FlowNetworkTool::FlowNetworkAttachmentFilter);
    // Two more owners are refused, which the flow-network filter alone let the object panel offer: a place outside the
    // space that is solved (a processor beside the chamber, solved to 3,707 °C with its power counted nowhere), and an
    // owner smaller than the object (a power supply inside a processor, solved to 1,034 °C).
    EntityModel::AttachmentHelper::addAttachmentFilter(new ServerConstructor::SolvedSpaceAttachmentFilter);
    EntityModel::AttachmentHelper::addAttachmentFilter(new ServerConstructor::FittingAttachmentFilter);
}

void ServerMainApplication::initialiseLibraries()
{
    auto* main = qobject_cast<DavoroDED::MyMainWindow*>(mainWindow());
    // No web library service is there for this suite to reach: asked for web libraries, the program says so, rather
    // than show libraries that would stay empty without a word.
    if (qEnvironmentVariableIsSet("KV_VELTRANEENABLEWEBLIBRARIES") && main)
        main->statusBar()->showMessage(
            QObject::tr("No web library service is configured: web libraries list no items."));
    const QStringList folders = {QString::fromStdString(RuntimeEnvironment::installPath() + "/config/Library"),
                                 QString::fromStdString(LibraryManager::LibraryManager::defaultFolder())};
    auto& controller = ObjectPanel::ObjectPanelLibraryController::instance();
    controller.setEmptyHint(
        QObject::tr("The library has no items yet. Items are model files of one object each, in folders by kind, "
                    "such as Components/Acme/Fast CPU.xml, under\n%1\n(KV_ORVIX_LIBRARY_FOLDER names another) or\n%2\n"
                    "Files put there appear here at once.")
            .arg(folders[1], folders[0]));
    controller.setSource([folders] {
        std::vector<ObjectPanel::LibraryItem> items;
        for (const QString& folder : folders) {
            const LibraryManager::LibraryManager library(folder.toStdString());
            for (const LibraryManager::LibraryRecord& record : library.records())
                items.push_back({QString::fromStdString(record.typeName), QString::fromStdString(record.libraryPath),
                                 QString::fromStdString(record.filePath)});
        }
        return items;
    });
    // The update tracker: a file added, changed or removed in either library is offered at once, and so is a
    // library folder made after the start, seen from the nearest folder above it that is there.
    if (main) {
        auto* tracker = new QFileSystemWatcher(main);
        tracker->setObjectName("LibraryUpdateTracker");
        const auto watch = [tracker, folders] {
            for (const QString& folder : folders) {
                if (!QFileInfo(folder).isDir()) {
                    QString above = folder;
                    while (!QFileInfo(above).isDir() && QFileInfo(above).path() != above)
                        above = QFileInfo(above).path();
                    tracker->addPath(above);
                    continue;
                }
                tracker->addPath(folder);
                QDirIterator below(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
                while (below.hasNext())
                    tracker->addPath(below.next());
            }
        };
        watch();
        QObject::connect(tracker, &QFileSystemWatcher::directoryChanged, tracker, [watch] {
            watch();
            ObjectPanel::ObjectPanelLibraryController::instance().refresh();
        });
    }
}

const std::vector<std::pair<int, std::vector<std::string>>>& ServerMainApplication::pickPriorities()
{
    static const std::vector<std::pair<int, std::vector<std::string>>> table = {
        {380, {"Blower Outlet"}},
        {370, {"Blower Inlet"}},
        {360, {"Blower"}},
        {345, {"Pumped Return", "Pumped Supply"}},
        {340, {"Fan"}},
        {335, {"Radial Fan", "Fan Tray"}},
        {333, {"Heat Source"}},
        {332, {"Sensor", "Push Pin", "Overlay Text Box", "Shielding Can"}},
        {331, {"Shielding Can Top", "Shielding Can Side"}},
        {330, {"Component"}},
        {325, {"Result Face"}},
        {322, {"Result Volume"}},
        {320, {"Drive"}},
        {310, {"Power Supply"}},
        {306, {"Cooling Duct Junction"}},
        {305, {"Cooling Duct Segment"}},
        {300,
         {"Cable Socket", "Port", "Chip Socket", "Resistor", "Capacitor", "Inductor", "Heat Spreader", "Stand Off",
          "Daughter Board Socket"}},
        {280, {"Card Slot"}},
        {270, {"Chassis Slot"}},
        {260, {"Heatpipe"}},
        {250, {"Heatsink"}},
        {245, {"Thermoelectric Cooler"}},
        {240, {"Cold Plate"}},
        {235, {"Pump"}},
        {230, {"Chassis Bay"}},
        {220, {"Drive Bay"}},
        {215, {"Electrical Boundary", "Terminal", "HTC Boundary", "Face"}},
        {210, {"Solid Obstruction", "Perforated Obstruction", "Porous Obstruction"}},
        {201, {"Cable Junction"}},
        {200, {"Cable Segment"}},
        {180, {"Cable"}},
        {166, {"Trace Junction"}},
        {165, {"Trace Segment"}},
        {160, {"PCB Hole", "Substrate Hole", "Via"}},
        {155, {"PCB Pad", "PCB Conductor", "Substrate Pad", "Substrate Conductor"}},
        {150, {"Board Keepout"}},
        {140, {"Board Connector"}},
        {130, {"Gap Pad", "PCB", "Substrate"}},
        {120, {"Result Plane"}},
        {115, {"Card Bay"}},
        {110, {"Chassis Slot Side"}},
        {100, {"Card Bay Side"}},
        {90, {"Chassis Bay Side"}},
        {80, {"Drive Bay Side"}},
        {70, {"Card Slot Side"}},
        {65, {"IT Equipment"}},
        {62, {"Vent Opening"}},
        {60, {"Chassis"}},
        {50, {"Test Chamber", "Solution Enclosure"}},
        {40, {"Chassis Side"}},
        {30, {"Test Chamber Side"}},
        {20, {"Heatsink Cutout"}},
        {10, {"CAD Feature"}},
        {9, {"CAD Face"}},
        {0, {"TIM"}},
        {-1, {"Solution Control"}},
    };
    return table;
}

void ServerMainApplication::installShapeGenerator(QWidget* window, RoomConstructor::RoomGeometryBuilder* builder)
{
    GraphicalView::GlobalCoordinates::setUpDirection(GraphicalView::GlobalCoordinates::UpDirection::YUp);
    auto* generator = new GraphicalView::Shape3DGenerator(*builder, "Graphical View",
                                                          DavoroDED::MyMainWindow::tr("Graphical View").toStdString());
    for (const auto& [priority, types] : pickPriorities())
        for (const std::string& type : types)
            generator->setEntityPickPriority(type, priority);
    if (auto* main = qobject_cast<DavoroDED::MyMainWindow*>(window))
        main->setShapeGenerator(generator);
    else
        delete generator;
}

void ServerMainApplication::initialiseTemplates(const QString& installed, const QString& user)
{
    DavoroDED::TemplateManager::instance().initialise(installed + "/QuorvaneSolver", user + "/QuorvaneSolver");
}

std::string ServerMainApplication::templateFile() const
{
    // Not Nestrel's template for XML models, whose test chamber would take the place of a model's own chassis.
    return RuntimeEnvironment::installPath() + "/config/Templates/TemplateProjects/QuorvaneSolver/New Equipment.xml";
}
