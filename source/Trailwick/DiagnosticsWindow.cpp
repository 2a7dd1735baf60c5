#include "Trailwick/DiagnosticsWindow.h"

#include "EntityGUI/CustomStyle.h"
#include "EntityGUI/GUIPreference.h"
#include "EntityGUI/HelpSystem.h"
#include "EntityGUI/IconFactory.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/CurrentReleaseUpdater.h"
#include "EntityModel/Preferences.h"
#include "Foundation/FileSystem/Path.h"
#include "Trailwick/DiagnosticsOptionsDialog.h"
#include "Trailwick/TopologyView.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QScrollArea>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include <filesystem>

namespace Trailwick {

using namespace TopologyTypes;

namespace {

/// The wait cursor while it lives.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

/// The extension as written, capitals kept: "x.ZIP" is no archive name.
std::string extensionAsWritten(const std::string& path)
{
    const std::string name = FileSystem::Path::getLastToken(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

const char* const saveFilters = "Full Report Zip files (*.zip);;Report HTML files (*.html);;Topology XML files (*.xml)";

} // namespace

DiagnosticsWindow::DiagnosticsWindow()
{
    setWindowTitle(QString::fromStdString(EntityModel::InstallationSettings::current().settingsSuiteName) +
                   tr(" Diagnostics"));
    DavoroDED::IconFactory::initialiseIcons();
    DavoroDED::IconFactory::addSearchPath(QString::fromStdString(RuntimeEnvironment::installPath()) + "/icons/");
    DavoroDED::HelpSystem::initialise(QString::fromStdString(RuntimeEnvironment::installPath()) + "/help/",
                                      "Trailwick");
    // The updaters of the preference files go first, so that the files read below are brought up to date.
    EntityModel::UpdateManager::registerUpdater(
        std::make_unique<EntityModel::CurrentReleaseUpdater>("User Preferences"));
    EntityModel::UpdateManager::registerUpdater(
        std::make_unique<EntityModel::CurrentReleaseUpdater>("Suite Preferences"));
    QString preferenceError;
    // The definition and the user's own file: there is no file of default values beside them (a "DefaultUser.xml"),
    // since the definition's attributes carry their defaults.
    try {
        EntityModel::UserPreference::initialisePreferences(
            RuntimeEnvironment::installPath() + "/config/UserPreferences.xml",
            EntityModel::ApplicationData::getUserPreferenceFile("OrvixDiagnostics"));
    } catch (const std::exception& error) {
        // A damaged preference file gives the defaults; it is not overwritten at the end.
        preferenceError = tr("The user preferences were not read: ") + QString::fromStdString(error.what());
    }
    QApplication::setStyle(new DavoroDED::CustomStyle);

    auto* toolBar = new QToolBar(this);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    const auto addAction = [&](const QString& text, const char* icon, void (DiagnosticsWindow::*slot)()) {
        QAction* action = toolBar->addAction(DavoroDED::IconFactory::getIconSet(icon, true), text);
        connect(action, &QAction::triggered, this, slot);
    };
    addAction(tr("Load"), "fileOpen", &DiagnosticsWindow::slot_loadTopology);
    addAction(tr("Import"), "fileImport", &DiagnosticsWindow::slot_importTopology);
    addAction(tr("Regenerate"), "Refresh Library", &DiagnosticsWindow::slot_generateTopology);
    if (RuntimeEnvironment::inDevStudio())
        addAction(tr("Scan"), "Network Connection", &DiagnosticsWindow::slot_scanNetwork);
    addAction(tr("Add Computer"), "add", &DiagnosticsWindow::slot_addComputer);
    addAction(tr("Save"), "save", &DiagnosticsWindow::slot_saveTopology);
    // Help and Quit follow the report's actions: without them the window offered no help and no way out but its
    // frame's.
    toolBar->addSeparator();
    QAction* help = toolBar->addAction(DavoroDED::IconFactory::getIconSet("VeltraneHelp", true), tr("Help"));
    help->setObjectName("Help");
    help->setShortcut(QKeySequence::HelpContents);
    connect(help, &QAction::triggered, this, [] { DavoroDED::HelpSystem::showHelpPageForContext("Trailwick"); });
    QAction* quit = toolBar->addAction(DavoroDED::IconFactory::getIconSet("exit", true), tr("Quit"));
    quit->setObjectName("Quit");
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &QWidget::close);
    addToolBar(toolBar);

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    view_ = new TopologyView(this);
    centralLayout->addWidget(view_);
    setCentralWidget(central);

    messagesDock_ = new QDockWidget(tr("Messages"), this);
    messagesDock_->setAllowedAreas(Qt::BottomDockWidgetArea);
    messages_ = new QTextEdit(messagesDock_);
    messages_->setReadOnly(true);
    messagesDock_->setWidget(messages_);
    addDockWidget(Qt::BottomDockWidgetArea, messagesDock_);
    report_.setMessageInterface(this);
    if (!preferenceError.isEmpty())
        messages_->append(preferenceError);

    detailsDock_ = new QDockWidget(tr("Details"), this);
    detailsDock_->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    auto* scroll = new QScrollArea(detailsDock_);
    scroll->setWidgetResizable(true);
    auto* detailsWidget = new QWidget(scroll);
    auto* detailsLayout = new QVBoxLayout(detailsWidget);
    auto* row = new QHBoxLayout;
    sections_ = new QComboBox(detailsWidget);
    sections_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(sections_);
    row->addStretch();
    detailsLayout->addLayout(row);
    details_ = new QTextEdit(detailsWidget);
    details_->setReadOnly(true);
    detailsLayout->addWidget(details_);
    scroll->setWidget(detailsWidget);
    detailsDock_->setWidget(scroll);
    addDockWidget(Qt::RightDockWidgetArea, detailsDock_);
    detailsDock_->hide();

    connect(sections_, &QComboBox::textActivated, this, &DiagnosticsWindow::slot_detailsChosen);
    connect(view_, &TopologyView::selectedItem, this, &DiagnosticsWindow::slot_selectedItem);
    DavoroDED::GUIPreference::restoreWindowGeometry(this, QSize(1200, 1000));
}

DiagnosticsWindow::~DiagnosticsWindow()
{
    try {
        DavoroDED::GUIPreference::storeWindowGeometry(this);
        if (EntityModel::UserPreference::instance().getRoot())
            EntityModel::UserPreference::instance().save();
        EntityModel::UserPreference::instance().terminate();
        DavoroDED::IconFactory::clearIcons();
    } catch (...) {
    }
    report_.setMessageInterface(nullptr);
}

QAction* DiagnosticsWindow::action(const QString& text) const
{
    for (QAction* candidate : findChildren<QAction*>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

void DiagnosticsWindow::addMessage(const QString& line)
{
    messages_->append(line);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void DiagnosticsWindow::showTopology(EntityModel::Entity* root)
{
    view_->setTopology(root);
}

void DiagnosticsWindow::loadTopologyFile(const QString& path)
{
    if (path.isEmpty())
        return;
    const WaitCursor wait;
    try {
        showTopology(report_.loadTopology(path.toStdString()));
    } catch (const std::exception& error) {
        // The report keeps the topology it had, and the drawing stays.
        QMessageBox::warning(this, tr("Failed to Load"), QString::fromStdString(error.what()), QMessageBox::Ok);
    }
}

void DiagnosticsWindow::slot_loadTopology()
{
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Select topology File to Load"), QString(), "XML files (*.xml)");
    loadTopologyFile(path);
}

void DiagnosticsWindow::importTopologyFile(const QString& path)
{
    if (path.isEmpty())
        return;
    const WaitCursor wait;
    try {
        showTopology(report_.importTopology(path.toStdString()));
    } catch (const std::exception& error) {
        QMessageBox::warning(this, tr("Failed to Import"), QString::fromStdString(error.what()), QMessageBox::Ok);
    }
}

void DiagnosticsWindow::slot_importTopology()
{
    importTopologyFile(
        QFileDialog::getOpenFileName(this, tr("Select topology File to Import"), QString(), "XML files (*.xml)"));
}

void DiagnosticsWindow::runDisabled(const QString& failureTitle, const std::function<EntityModel::Entity*()>& operation)
{
    const WaitCursor wait;
    messagesDock_->show();
    setEnabled(false);
    EntityModel::Entity* root = nullptr;
    bool done = false;
    try {
        root = operation();
        done = true;
    } catch (const std::exception& error) {
        setEnabled(true);
        showTopology(report_.topologyBuilder().topology());
        QMessageBox::warning(this, failureTitle, QString::fromStdString(error.what()), QMessageBox::Ok);
    }
    setEnabled(true);
    if (done)
        showTopology(root);
}

void DiagnosticsWindow::slot_generateTopology()
{
    runDisabled(tr("Failed to Regenerate"), [this] { return report_.generateTopology({}); });
}

void DiagnosticsWindow::slot_scanNetwork()
{
    runDisabled(tr("Failed to Scan"), [this] { return report_.scanNetwork(); });
}

void DiagnosticsWindow::addComputerNamed(const QString& name)
{
    if (name.isEmpty())
        return;
    runDisabled(tr("Failed to Add Computer"), [&] { return report_.addComputer(name.toStdString()); });
}

void DiagnosticsWindow::slot_addComputer()
{
    // As QInputDialog::getText asks, in a dialog wide enough for its title.
    QInputDialog ask(this);
    ask.setObjectName("ComputerName");
    ask.setWindowTitle(tr("Computer Name"));
    // The label says what to type; "Entity Computer Name", the name of the entity's attribute, told a user nothing.
    ask.setLabelText(tr("The name or address of the computer:"));
    ask.setTextEchoMode(QLineEdit::Normal);
    ask.setTextValue(QString());
    DavoroDED::GUIPreference::fitTitle(&ask);
    // OK with nothing typed adds nothing: the dialog says so and asks again, where it closed without a word.
    while (ask.exec() == QDialog::Accepted) {
        if (!ask.textValue().trimmed().isEmpty())
            return addComputerNamed(ask.textValue().trimmed());
        ask.setLabelText(tr("Nothing was typed. The name or address of the computer:"));
    }
}

void DiagnosticsWindow::saveToFile(QString path, const QString& selectedFilter)
{
    if (path.isEmpty())
        return;
    std::string name = path.toStdString();
    if (extensionAsWritten(name).empty()) {
        // The extension of the chosen filter: "(*.zip)".
        const int star = selectedFilter.indexOf("*.");
        if (star >= 0)
            name += selectedFilter.mid(star + 1, selectedFilter.indexOf(')', star) - star - 1).toStdString();
    }
    const std::string extension = extensionAsWritten(name);
    const WaitCursor wait;
    setEnabled(false);
    bool regenerated = false;
    try {
        if (extension == ".zip") {
            const std::string stem = FileSystem::Path::stripExtension(name);
            if (const std::string why = DiagnosticsReport::companionsInTheWay(name, {stem + ".html", stem + ".xml"});
                !why.empty())
                throw std::runtime_error(why);
            auto* dialog = new DiagnosticsOptionsDialog(this);
            dialog->setOptions(report_.options());
            if (dialog->exec() == QDialog::Accepted) {
                dialog->options(report_.options());
                regenerated = true;
                EntityModel::Entity* root = report_.generateTopology(stem + ".xml");
                std::string error;
                if (!report_.generateReport(stem + ".html", error) || !report_.createArchive(name, error)) {
                    showTopology(root);
                    dialog->deleteLater();
                    throw std::runtime_error(error);
                }
                showTopology(root);
            }
            dialog->deleteLater();
        } else if (extension == ".xml") {
            // Without a topology nothing would be written, and the message below would say it was.
            if (!report_.topologyBuilder().topology())
                throw std::runtime_error("There is no topology to save: Regenerate or Load one first. Nothing was "
                                         "written.");
            report_.saveTopology(name);
            // A save that asks nothing would otherwise show nothing at all.
            report_.addMessage("The topology is saved as " +
                               std::filesystem::absolute(name).lexically_normal().string() + ".");
        } else if (extension == ".html") {
            std::string error;
            if (!report_.generateReport(name, error))
                throw std::runtime_error(error);
            report_.addMessage("The report is " + std::filesystem::absolute(name).lexically_normal().string() + ".");
        }
    } catch (const std::exception& error) {
        setEnabled(true);
        // A topology regenerated for the archive replaced the one drawn, also when its file then failed.
        if (regenerated)
            showTopology(report_.topologyBuilder().topology());
        QMessageBox::warning(this, tr("Failed to Save"), QString::fromStdString(error.what()), QMessageBox::Ok);
    }
    setEnabled(true);
}

void DiagnosticsWindow::slot_saveTopology()
{
    QString filter = "Full Report Zip files (*.zip)";
    const QString path = QFileDialog::getSaveFileName(this, tr("Select File to Save"), QString(), saveFilters, &filter);
    saveToFile(path, filter);
}

void DiagnosticsWindow::slot_selectedItem(EntityModel::Entity* entity)
{
    selected_ = entity;
    sections_->clear();
    details_->clear();
    if (!entity) {
        detailsDock_->setWindowTitle(tr("Details"));
        detailsDock_->hide();
        return;
    }
    detailsDock_->setWindowTitle(QString::fromStdString(entity->getName()) + tr(" Details"));
    detailsDock_->show();
    sections_->addItem("Details");
    for (EntityModel::Entity* item : membersOf(*entity, Details))
        sections_->addItem(QString::fromStdString(textOf(*item, Section_Name)));
    sections_->setCurrentIndex(0);
    slot_detailsChosen("Details");
}

void DiagnosticsWindow::slot_detailsChosen(const QString& text)
{
    details_->clear();
    if (!selected_)
        return;
    if (text == "Details") {
        details_->setPlainText(displayableAttributeLines(*selected_).join(QChar('\n')));
        return;
    }
    for (EntityModel::Entity* item : membersOf(*selected_, Details))
        if (QString::fromStdString(textOf(*item, Section_Name)) == text) {
            details_->setText(QString::fromStdString(textOf(*item, Section_Details)));
            return;
        }
}

} // namespace Trailwick
