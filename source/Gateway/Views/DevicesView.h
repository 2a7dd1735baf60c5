#pragma once

#include "EntityModel/Entity.h"

#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QSplitter;
class QTimer;

namespace DavoroDED {
class EntityTree;
class MultiViewPanel;
class ProgressDialog;
class PropertySheet;
class PropertySheetView;
class SearchBar;
} // namespace DavoroDED

namespace EntityModel {
class DataFactory;
}

namespace Gateway {

class DeviceEntityMenu;
class DeviceTimeCurveView;

/// The "Devices" tab: the devices and device groups of a gateway server in a tree, beside the properties and a time
/// plot per measured quantity of the selection. It holds no connection: a change that the user asks for leaves as a
/// signal, and the server's answer, a new device list, replaces the whole tree. Lists are applied at most once per
/// 500 ms and only while the view is shown.
class DevicesView : public QWidget {
    Q_OBJECT

public:
    DevicesView(QWidget* parent, EntityModel::DataFactory* factory);
    ~DevicesView() override;

    /// The tree and the panel take no input, and the waiting text shows, until the next list is shown.
    void setWaitingForResponse(bool waiting);
    bool isWaitingForResponse() const;

    DavoroDED::EntityTree* tree() const { return tree_; }
    DavoroDED::PropertySheet* propertySheet() const { return sheet_; }
    DavoroDED::MultiViewPanel* panel() const { return panel_; }
    DavoroDED::SearchBar* searchBar() const { return searchBar_; }
    DeviceEntityMenu* entityMenu() const { return menu_; }
    const std::map<std::string, DeviceTimeCurveView*>& curveViews() const { return curveViews_; }
    /// The top-level entities of the last list, owned by the view.
    EntityModel::Entities loadedEntities() const;
    /// How many lists were applied.
    int repopulations() const { return repopulations_; }
    /// Says where devices come from while the server lists none.
    QLabel* emptyNote() const { return emptyNote_; }
    /// The entity of an ID among those shown; null when the last list lacks it.
    EntityModel::Entity* findEntity(const std::string& id) const;
    /// The IDs of the tree's selection, joined by ",".
    QString selectedIds() const;
    /// Shows the menu for an entity, as a right click does.
    void showMenuFor(const EntityModel::Entity* entity, const QPoint& where);

signals:
    void createNewGroup(const QString& itemId, const QString& newGroupName, const QString& groupedItems);
    void deleteDevices(const QString& deviceIDs);
    void importFile(const QString& parentId, const QString& filename);
    void reloadFromModelStore(const QString& parentId);

public slots:
    void slot_receivedDeviceList(const QString& text);
    void slot_repopulateView();
    void slot_createNewGroup(const QString& newGroup);
    void slot_deleteDevices();
    /// Saves the selection; a failure is shown, not ignored.
    void slot_exportFile(const QString& filename);
    void slot_searchDelay(const QString& stringToFind);
    void slot_searchBar();
    void slot_selectionChanged(const EntityModel::Entities& selection);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void releaseEntities();

    QString pending_;
    bool busy_ = false;
    QTimer* repopulateTimer_;
    /// Made at the first list loaded while the window is active, then kept.
    DavoroDED::ProgressDialog* progressDialog_ = nullptr;
    QString searchText_;
    QTimer* searchTimer_;
    DavoroDED::SearchBar* searchBar_;
    DavoroDED::EntityTree* tree_;
    DavoroDED::PropertySheet* sheet_;
    std::unique_ptr<DavoroDED::PropertySheetView> sheetView_;
    DeviceEntityMenu* menu_;
    DavoroDED::MultiViewPanel* panel_;
    std::vector<EntityModel::EntityPtr> loaded_;
    std::map<std::string, DeviceTimeCurveView*> curveViews_;
    bool visible_ = false;
    QSplitter* splitter_;
    QLabel* waitingLabel_;
    QLabel* emptyNote_;
    EntityModel::DataFactory* factory_;
    int repopulations_ = 0;
};

} // namespace Gateway
