#include "Gateway/Views/IButtonWizard.h"

#include "EntityGUI/EntityTree.h"
#include "EntityGUI/GUIPreference.h"
#include "EntityGUI/ListView.h"
#include "EntityGUI/MultiViewPanel.h"
#include "EntityGUI/PropertySheet.h"
#include "EntityModel/Attribute.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/UndoStack.h"
#include "Gateway/IButton/IButtonReader.h"

#include <QHeaderView>
#include <QMessageBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace IButton {

using EntityModel::Entity;
using EntityModel::TypeRef;
namespace Editor = EntityModel::EntityEditor;

IButtonWizard::IButtonWizard(QWidget* parent) : QWizard(parent)
{
    setObjectName("IButtonWizard");
    DavoroDED::GUIPreference::restoreWindowGeometry(this, QSize(-1, -1));
    setWizardStyle(QWizard::ModernStyle);
}

IButtonWizard::~IButtonWizard()
{
    DavoroDED::GUIPreference::storeWindowGeometry(this);
}

void IButtonWizard::setModelViews(DavoroDED::EntityTree* tree, DavoroDED::MultiViewPanel* panel)
{
    tree_ = tree;
    panel_ = panel;
}

void IButtonWizard::showModelObject(Entity& object)
{
    if (tree_)
        tree_->selectEntities({&object});
    if (panel_)
        panel_->addViewOf({&object});
}

SerialMapPage::SerialMapPage(IButtonWizard* wizard)
    : QWizardPage(wizard), wizard_(wizard), table_(new QTableWidget(this))
{
    setObjectName("SerialMapPage");
    table_->setObjectName("SerialTable");
}

void SerialMapPage::fillTable(const std::vector<std::string>& serials, SerialMap& fileMap)
{
    table_->hide();
    table_->clear();
    table_->setColumnCount(2);
    table_->setRowCount(int(serials.size()));
    table_->verticalHeader()->hide();
    table_->setHorizontalHeaderLabels({tr("Serial"), tr("Name")});
    for (int row = 0; row < int(serials.size()); ++row) {
        const std::string& serial = serials[std::size_t(row)];
        const std::string name = fileMap[serial]; // an unmapped serial joins the map with an empty name
        table_->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(serial)));
        table_->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(name)));
    }
    table_->resizeColumnsToContents();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->show();
}

SerialMap SerialMapPage::readTable() const
{
    SerialMap map;
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QTableWidgetItem* serial = table_->item(row, 0);
        const QTableWidgetItem* name = table_->item(row, 1);
        map[serial ? serial->text().toStdString() : std::string{}] = name ? name->text().toStdString() : std::string{};
    }
    return map;
}

DefineModelObjectPage::DefineModelObjectPage(IButtonWizard* wizard)
    : QWizardPage(wizard), wizard_(wizard), sheet_(new DavoroDED::PropertySheet(this))
{
    setObjectName("DefineModelObjectPage");
    sheet_->setObjectName("Property Sheet");
}

namespace {

Entity& newModelObject()
{
    Entity* project = Editor::getRootEntity();
    if (!project)
        throw EntityModel::ModelError("No project is open.");
    return Editor::createEntity(TypeRef("Model Object"), *project);
}

/// The defaults of a new logger entity: one that the user left without a name is named by its serial text, so that the
/// list of the locations page and the model tell it from the others.
void applyIButtonDefaults(Entity& logger, const std::string& serial)
{
    const std::string name = logger.getName(); // the generated identifier when it has no name of its own
    if (name.empty() || name == logger.getID())
        Editor::setValue(logger, TypeRef("Name"), serial);
}

} // namespace

void DefineModelObjectPage::setVisible(bool visible)
{
    if (visible && !object_) {
        try {
            object_ = &newModelObject();
        } catch (const std::runtime_error& error) {
            QMessageBox::critical(this, tr("Create Error"), QString::fromStdString(error.what()), QMessageBox::Ok);
        }
    }
    if (visible && object_)
        sheet_->setEntity(object_);
    QWizardPage::setVisible(visible);
}

DefineLocationsPage::DefineLocationsPage(IButtonWizard* wizard, SerialMapPage* names, DefineModelObjectPage* objectPage,
                                         IButtonReader* reader)
    : QWizardPage(wizard), wizard_(wizard), names_(names), objectPage_(objectPage), reader_(reader),
      list_(new DavoroDED::ListView(this))
{
    setObjectName("DefineLocationsPage");
}

std::string curvePairs(const std::string& curveText)
{
    const std::size_t suffix = curveText.rfind(" <");
    return suffix == std::string::npos ? curveText : curveText.substr(0, suffix);
}

void DefineLocationsPage::createEntities()
{
    Entity* parent = objectPage_->modelObject();
    if (!parent)
        return;
    const SerialMap names = names_->readTable();
    bool first = true;
    for (const auto& [serial, name] : names) {
        try {
            const EntityModel::Attribute* kind = parent->findAttribute(TypeRef("Object Type"));
            const std::string objectType = kind ? kind->toString() : std::string{};
            if (objectType == "Sensor") {
                // A sensor stands for one logger: each further logger gets a model object of its own.
                if (!first) {
                    parent = &newModelObject();
                    Editor::setValue(*parent, TypeRef("Object Type"), objectType);
                }
                Editor::setValue(*parent, TypeRef("Unique ID"), name);
            }
            first = false;
            Entity& logger = Editor::createEntity(TypeRef("I Button"), *parent);
            Editor::setValue(logger, TypeRef("Name"), name);
            Editor::setValue(logger, TypeRef("Temperature Curve"), curvePairs(reader_->getTemperatureCurve(serial)));
            Editor::setValue(logger, TypeRef("Humidity Curve"), curvePairs(reader_->getHumidityCurve(serial)));
            Editor::setValue(logger, TypeRef("Start Date"), reader_->getStartDate(serial));
            Editor::setValue(logger, TypeRef("End Date"), reader_->getEndDate(serial));
            applyIButtonDefaults(logger, serial);
            // No unit preferences follow the defaults: the suite's entities keep every value in its defined unit, so
            // there are none to apply.
            created_.push_back(&logger);
        } catch (const std::runtime_error& error) {
            QMessageBox::critical(this, tr("Create Error"), QString::fromStdString(error.what()), QMessageBox::Ok);
        }
    }
}

void DefineLocationsPage::setVisible(bool visible)
{
    if (visible && created_.empty() && names_) {
        createEntities();
        if (!created_.empty())
            list_->addEntities(created_);
    }
    if (visible)
        list_->show();
    QWizardPage::setVisible(visible);
}

bool runIButtonWizard(IButtonWizard* wizard, IButtonReader* reader, bool forServer)
{
    SerialMapFile file = readSerialMapFile();
    auto* names = new SerialMapPage(wizard);
    names->setTitle(QObject::tr("Map iButton® Serials"));
    wizard->addPage(names);
    (new QVBoxLayout(names))->addWidget(names->table());
    wizard->setSerialMapPage(names);
    names->fillTable(reader->getSerials(), file.map);

    DefineModelObjectPage* objectPage = nullptr;
    if (!forServer) {
        objectPage = new DefineModelObjectPage(wizard);
        objectPage->setTitle(QObject::tr("Define Modelling Object"));
        (new QVBoxLayout(objectPage))->addWidget(objectPage->findChild<DavoroDED::PropertySheet*>());
        if (wizard->modelObject())
            objectPage->setModelObject(wizard->modelObject());
        wizard->addPage(objectPage);
        auto* locations = new DefineLocationsPage(wizard, names, objectPage, reader);
        locations->setTitle(QObject::tr("Define iButton® Locations"));
        (new QVBoxLayout(locations))->addWidget(locations->listView());
        wizard->addPage(locations);
    }

    // One undo step for the run, in model mode: in server mode nothing is edited. The views hear of each edit as the
    // entity editor makes it, so there is nothing to hold back from them while the wizard runs.
    Entity* project = Editor::getRootEntity();
    EntityModel::UndoStack* stack = project && !forServer ? &project->undoStack() : nullptr;
    const std::size_t before = stack ? stack->getUndoStackSize() : 0;
    if (stack)
        stack->startOperation("Read iButtons®");
    const bool finished = wizard->exec() == QDialog::Accepted;
    if (stack)
        stack->endOperation();
    const bool changed = stack && stack->getUndoStackSize() > before;

    if (finished) {
        for (const auto& [serial, name] : names->readTable())
            if (!name.empty())
                file.map[serial] = name;
        try {
            writeSerialMap(file.map);
        } catch (const std::runtime_error& error) {
            QMessageBox::warning(wizard->parentWidget(), QObject::tr("Serial map not saved"),
                                 QString::fromStdString(error.what()), QMessageBox::Ok);
        }
        if (objectPage && objectPage->modelObject())
            wizard->showModelObject(*objectPage->modelObject());
    } else if (changed) {
        stack->undo();
    }
    return finished;
}

} // namespace IButton
