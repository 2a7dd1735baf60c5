#include "ModelEditor/MainApplication.h"

#include "EntityGUI/HelpSystem.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "Foundation/Qt/Locale.h"
#include "ModelEditor/MainWindow.h"

#include <QApplication>
#include <QIcon>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace DavoroDED {

MainApplication::MainApplication() = default;

MainApplication::~MainApplication()
{
    window_.reset();
    if (EntityModel::EntityEditor::getDataFactory() == factory_.get()) {
        EntityModel::EntityEditor::setRootEntity(nullptr);
        EntityModel::EntityEditor::initialise(nullptr);
    }
}

QIcon& MainApplication::getApplicationIcon()
{
    static QIcon none;
    return none;
}

QString MainApplication::getApplicationTitle()
{
    return QCoreApplication::applicationName();
}

void MainApplication::cleanUp()
{
    window_.reset();
}

QWidget* MainApplication::createMainWindow(bool restoreGeometry)
{
    return new MyMainWindow(*factory_, getApplicationTitle(), templateFile(), restoreGeometry);
}

void MainApplication::finaliseMainWindow(QWidget* window)
{
    window->setWindowIcon(getApplicationIcon());
    window->show();
}

void MainApplication::start(int argc, char** argv)
{
    installIconPaths();
    // The help pages lie beside the program, in "help/<program>/", the program named as its settings are.
    HelpSystem::initialise(QString::fromStdString(RuntimeEnvironment::installPath()) + "/help/",
                           getApplicationTitle().remove(' '));
    std::vector<std::string> files;
    getDataDefinitionFiles(files);
    for (const std::string& file : files)
        if (!std::filesystem::is_regular_file(file))
            throw std::runtime_error("Missing data definition file: " + file);
    // The rest of the tool group follows, so that every model that the solver reads opens here too.
    for (const std::string& file : EntityModel::dataDefinitionFilesFor(EntityModel::Tools))
        if (std::find(files.begin(), files.end(), file) == files.end() && std::filesystem::is_regular_file(file))
            files.push_back(file);
    factory_ = std::make_unique<EntityModel::DataFactory>(files);
    EntityModel::EntityEditor::initialise(factory_.get());
    initialiseDataFactory();
    installFileFilters();

    window_.reset(createMainWindow(true));
    installMainWindowExtensions(window_.get());
    installGeometry(window_.get());
    auto* window = static_cast<MyMainWindow*>(window_.get());
    window->restoreLayout();
    // A model that cannot be read is reported, and the editor starts with a new one.
    if (argc < 2 || !window->openModel(QString::fromLocal8Bit(argv[1])))
        window->newModel();
}

int MainApplication::init(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb;offscreen");
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName("Veltrane");
    QCoreApplication::setApplicationName(getApplicationTitle().remove(' '));
    resetLocale();
    start(argc, argv);
    finaliseMainWindow(window_.get());
    const int code = QApplication::exec();
    cleanUp();
    return code;
}

} // namespace DavoroDED
