#pragma once

#include "EntityModel/Entity.h"
#include "Gateway/IButton/SerialMap.h"

#include <QPointer>
#include <QWizard>
#include <QWizardPage>

class QTableWidget;

namespace DavoroDED {
class EntityTree;
class ListView;
class MultiViewPanel;
class PropertySheet;
} // namespace DavoroDED

namespace IButton {

class IButtonReader;
class SerialMapPage;

/// Names the loggers of a read and, in model mode, makes a model object with an "I Button" entity per logger that
/// carries its curves and dates. All entity changes of one run are one undo step, which a cancel takes back.
class IButtonWizard : public QWizard {
    Q_OBJECT

public:
    explicit IButtonWizard(QWidget* parent);
    ~IButtonWizard() override;

    /// The model object that the user chose; null lets the wizard make one.
    void setModelObject(EntityModel::Entity* object) { modelObject_ = object; }
    EntityModel::Entity* modelObject() const { return modelObject_; }
    SerialMapPage* serialMapPage() const { return serialMapPage_; }
    void setSerialMapPage(SerialMapPage* page) { serialMapPage_ = page; }
    /// Where a finished run in model mode selects the model object alone and opens a view of it; either may be null.
    void setModelViews(DavoroDED::EntityTree* tree, DavoroDED::MultiViewPanel* panel);
    /// Selects the model object and opens the view, as far as there is a tree and a panel.
    void showModelObject(EntityModel::Entity& object);

private:
    EntityModel::Entity* modelObject_ = nullptr;
    SerialMapPage* serialMapPage_ = nullptr;
    QPointer<DavoroDED::EntityTree> tree_;
    QPointer<DavoroDED::MultiViewPanel> panel_;
};

/// The loggers' serials and names, both editable.
class SerialMapPage : public QWizardPage {
    Q_OBJECT

public:
    explicit SerialMapPage(IButtonWizard* wizard);
    /// One row a serial; a serial that the map lacks gets an empty name, which is added to the map.
    void fillTable(const std::vector<std::string>& serials, SerialMap& fileMap);
    /// The rows, a later one with the same serial winning.
    SerialMap readTable() const;
    QTableWidget* table() const { return table_; }

private:
    IButtonWizard* wizard_;
    QTableWidget* table_;
};

/// The model object that the loggers go to, on a property sheet; made in the project when first shown.
class DefineModelObjectPage : public QWizardPage {
    Q_OBJECT

public:
    explicit DefineModelObjectPage(IButtonWizard* wizard);
    EntityModel::Entity* modelObject() const { return object_; }
    void setModelObject(EntityModel::Entity* object) { object_ = object; }
    void setVisible(bool visible) override;

private:
    IButtonWizard* wizard_;
    EntityModel::Entity* object_ = nullptr;
    DavoroDED::PropertySheet* sheet_;
};

/// Makes the "I Button" entities, the first time it is shown, and lists them.
class DefineLocationsPage : public QWizardPage {
    Q_OBJECT

public:
    DefineLocationsPage(IButtonWizard* wizard, SerialMapPage* names, DefineModelObjectPage* objectPage,
                        IButtonReader* reader);
    void setVisible(bool visible) override;
    const EntityModel::Entities& createdEntities() const { return created_; }
    DavoroDED::ListView* listView() const { return list_; }

private:
    void createEntities();

    IButtonWizard* wizard_;
    SerialMapPage* names_;
    DefineModelObjectPage* objectPage_;
    IButtonReader* reader_;
    EntityModel::Entities created_;
    DavoroDED::ListView* list_;
};

/// Adds the pages, runs the wizard and applies what the user finished: the names go to the serial map file (a file
/// that cannot be read is not written over, and a failed write is shown) and, in model mode, the model object is
/// selected and shown in a view of its own. True when the user finished.
bool runIButtonWizard(IButtonWizard* wizard, IButtonReader* reader, bool forServer);

/// The pairs of a curve text without its unit suffix: x in hours, as the definitions of the loggers' curves take them.
std::string curvePairs(const std::string& curveText);

} // namespace IButton
